// How long closing the main dialog waits for the idle worker: StopAndDelete right after the start, and
// at points spread over one sleep step. Prints the median and the worst per case, in milliseconds.
//   WorkerBench [rounds]
#include "worker/MQThread.h"
#include "BenchSupport.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int nRounds = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    std::printf("%-28s %8s %8s\n", "stop", "median", "worst");
    for (int nDelay : {0, 10, 25, 60, 135}) {
        std::vector<double> times;
        for (int i = 0; i < nRounds; ++i) {
            // As the main dialog starts it.
            CMQThread* pWorker = CMQThread::StartIdle();
            if (!pWorker) {
                std::fprintf(stderr, "cannot start the worker\n");
                return 1;
            }
            if (nDelay)
                Sleep(nDelay);
            const double t0 = NowMs();
            pWorker->StopAndDelete();
            times.push_back(NowMs() - t0);
        }
        std::sort(times.begin(), times.end());
        char label[40];
        std::snprintf(label, sizeof label, nDelay ? "%d ms after the start" : "right after the start", nDelay);
        std::printf("%-28s %8.1f %8.1f\n", label, times[times.size() / 2], times.back());
    }
    return 0;
}
