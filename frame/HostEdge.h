// The edge between the host and the module: with this toolchain an exception
// that left a method the host calls would end the host's process, so each such
// method runs its body through AtHostEdge and answers its failure value
// instead (E_OUTOFMEMORY where it returns an HRESULT, 0 or false otherwise).
#pragma once

template <typename T, typename Body>
T AtHostEdge(T onFailure, Body&& body) {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}
