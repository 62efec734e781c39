// The system's own functions behind the printer road's seams.
#include "docconv/RoadSeams.h"

#include "docconv/DefaultPrinter.h"

namespace {
void NothingToDo() {}
}  // namespace

RoadSeams RealRoadSeams() {
    RoadSeams seams;
    seams.openPrinter = OpenPrinterW;
    seams.closePrinter = ClosePrinter;
    seams.enumJobs = EnumJobsW;
    seams.setJob = SetJobW;
    seams.getDefaultPrinter = DPGetDefaultPrinter;
    seams.setDefaultPrinter = DPSetDefaultPrinter;
    seams.tickCount = GetTickCount;
    seams.waitTimed = WaitForSingleObject;
    seams.createThread = ::CreateThread;
    seams.workerWoke = NothingToDo;
    seams.jobEnded = NothingToDo;
    seams.cancelSignalled = NothingToDo;
    return seams;
}

RoadSeams g_roadSeams = RealRoadSeams();
