// The system's own functions behind the printer road's seams.
#include "docconv/RoadSeams.h"

#include <winspool.h>

RoadSeams RealRoadSeams() {
    RoadSeams seams;
    seams.enumJobs = EnumJobsW;
    seams.setJob = SetJobW;
    seams.tickCount = GetTickCount;
    seams.waitTimed = WaitForSingleObject;
    seams.createThread = ::CreateThread;
    return seams;
}

RoadSeams g_roadSeams = RealRoadSeams();
