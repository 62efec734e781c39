# One library per product folder, in layers: a library links the layers below
# it and nothing else. A layer's include root is a folder of the build that
# holds one link, FOLDER -> the source folder, so "FOLDER/File.h" resolves only
# in code that compiles the layer or links it: an include across layers that
# the links do not allow fails to build.

# docconv_include_root(VAR NAME PATH...): makes the build's include root NAME
# holding a link to each source PATH (a folder or a single header) under the
# same relative name, and sets VAR to the root.
function(docconv_include_root var name)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# docconv_layer(NAME [INTERFACE] [LINKS layer...]): the library of the product
# folder NAME (sources are added in the folder), over the layers it LINKS.
function(docconv_layer name)
  cmake_parse_arguments(L "INTERFACE" "" "LINKS" ${ARGN})
  docconv_include_root(root ${name} ${name})
  if(L_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${L_LINKS})
  else()
    add_library(${name} STATIC)
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${L_LINKS})
    # The module runs on Windows 2000: the system's headers declare only what it has.
    target_compile_definitions(${name} PRIVATE ${DOCCONV_PRODUCT_WINVER})
  endif()
endfunction()
