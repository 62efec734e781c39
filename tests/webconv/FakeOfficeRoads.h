// Recorders that stand in for the Office roads of the web converter.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace FakeOfficeRoads {

struct Call {
    std::wstring road, input, output, mainPage;
    bool inApartment = false;
};

void Reset(LONG result);
std::vector<Call> Calls();

}  // namespace FakeOfficeRoads
