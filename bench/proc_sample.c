// Samples, every few milliseconds and without tracing anyone, what the kernel knows of some processes:
// each thread's state, its CPU time and its time waiting for a CPU; each CPU's steal and I/O wait; the
// disk's requests in flight. Lines go to a file on tmpfs, so the sampling itself does not wait for the
// disk it watches. For placing the dialog's rare long answers against the Wine server and the machine.
//   proc_sample out-file interval-us seconds disk-name pid-or-name...
// A name stands for every process of that name (its comm), looked for again every 200 ms as a run's
// processes come and go.
// Each sample: "S <realtime us>", one "C" line per CPU, one "D" line for the disk, one "T" line per thread.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { MAX_TASKS = 256 };

struct task {
    int pid, tid;
    int fdStat, fdSched;
};

static struct task tasks[MAX_TASKS];
static int nTasks;
static volatile sig_atomic_t stop;

static void OnSignal(int sig) { (void)sig; stop = 1; }

static long long NowUs(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

static int ReadAt0(int fd, char* buf, size_t size)
{
    ssize_t n = pread(fd, buf, size - 1, 0);
    if (n < 0)
        n = 0;
    buf[n] = 0;
    return (int)n;
}

static void AddTasks(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR* dir = opendir(path);
    if (!dir)
        return;
    for (struct dirent* e; (e = readdir(dir));) {
        int tid = atoi(e->d_name);
        if (tid <= 0)
            continue;
        int known = 0;
        for (int i = 0; i < nTasks; ++i)
            known |= tasks[i].tid == tid;
        if (known || nTasks == MAX_TASKS)
            continue;
        struct task* t = &tasks[nTasks];
        snprintf(path, sizeof path, "/proc/%d/task/%d/stat", pid, tid);
        t->fdStat = open(path, O_RDONLY);
        snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", pid, tid);
        t->fdSched = open(path, O_RDONLY);
        if (t->fdStat < 0 || t->fdSched < 0) {
            // Gone already.
            if (t->fdStat >= 0)
                close(t->fdStat);
            if (t->fdSched >= 0)
                close(t->fdSched);
            continue;
        }
        t->pid = pid;
        t->tid = tid;
        ++nTasks;
    }
    closedir(dir);
}

static void AddProcessesNamed(const char* name)
{
    DIR* dir = opendir("/proc");
    if (!dir)
        return;
    for (struct dirent* e; (e = readdir(dir));) {
        const int pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        char path[64], comm[64] = "";
        snprintf(path, sizeof path, "/proc/%d/comm", pid);
        int fd = open(path, O_RDONLY);
        if (fd < 0)
            continue;
        ReadAt0(fd, comm, sizeof comm);
        close(fd);
        comm[strcspn(comm, "\n")] = 0;
        if (strcmp(comm, name) == 0)
            AddTasks(pid);
    }
    closedir(dir);
}

int main(int argc, char** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: proc_sample out-file interval-us seconds disk-name pid-or-name...\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    static char outBuf[1 << 20];
    setvbuf(out, outBuf, _IOFBF, sizeof outBuf);
    const long intervalUs = atol(argv[2]);
    const long long endUs = NowUs(CLOCK_MONOTONIC) + atoll(argv[3]) * 1000000LL;
    const char* disk = argv[4];
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    int fdCpu = open("/proc/stat", O_RDONLY), fdDisk = open("/proc/diskstats", O_RDONLY);
    static char buf[1 << 16];
    long long nextScan = 0;
    while (!stop && NowUs(CLOCK_MONOTONIC) < endUs) {
        const long long mono = NowUs(CLOCK_MONOTONIC);
        if (mono >= nextScan) {
            for (int i = 5; i < argc; ++i) {
                if (atoi(argv[i]) > 0)
                    AddTasks(atoi(argv[i]));
                else
                    AddProcessesNamed(argv[i]);
            }
            nextScan = mono + 200000;
        }
        fprintf(out, "S %lld\n", NowUs(CLOCK_REALTIME));

        ReadAt0(fdCpu, buf, sizeof buf);
        for (char* line = strtok(buf, "\n"); line; line = strtok(NULL, "\n")) {
            int cpu;
            unsigned long long v[8];
            // "cpu  ..." (two spaces) is the sum of all CPUs; each one's own line follows it.
            if (line[3] != ' ' && sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1],
                                         &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 9)
                fprintf(out, "C %d user=%llu sys=%llu idle=%llu iowait=%llu steal=%llu\n", cpu, v[0] + v[1], v[2],
                        v[3], v[4], v[7]);
        }

        ReadAt0(fdDisk, buf, sizeof buf);
        for (char* line = strtok(buf, "\n"); line; line = strtok(NULL, "\n")) {
            char name[64];
            unsigned long long f[11];
            if (sscanf(line, "%*u %*u %63s %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", name, &f[0], &f[1],
                       &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10]) == 12 &&
                strcmp(name, disk) == 0)
                fprintf(out, "D reads=%llu writes=%llu inflight=%llu io_ms=%llu\n", f[0], f[4], f[8], f[9]);
        }

        for (int i = 0; i < nTasks; ++i) {
            struct task* t = &tasks[i];
            if (t->fdStat < 0)
                continue;
            if (ReadAt0(t->fdStat, buf, sizeof buf) == 0) {
                close(t->fdStat);
                close(t->fdSched);
                t->fdStat = -1;
                continue;
            }
            // The name in parentheses may hold spaces; the fields after it do not.
            char* close_paren = strrchr(buf, ')');
            char* open_paren = strchr(buf, '(');
            if (!close_paren || !open_paren)
                continue;
            *close_paren = 0;
            char state = close_paren[2];
            char sched[128];
            ReadAt0(t->fdSched, sched, sizeof sched);
            unsigned long long runNs = 0, waitNs = 0, slices = 0;
            sscanf(sched, "%llu %llu %llu", &runNs, &waitNs, &slices);
            // Field 39 is the CPU the thread last ran on.
            int cpu = -1, field = 3;
            for (char* p = close_paren + 2; *p; ++p)
                if (*p == ' ' && ++field == 39) {
                    cpu = atoi(p + 1);
                    break;
                }
            fprintf(out, "T %d %d %c cpu=%d run_us=%llu wait_us=%llu slices=%llu %s", t->pid, t->tid, state, cpu,
                    runNs / 1000, waitNs / 1000, slices, open_paren + 1);
            // A thread waiting for the disk: which call, and where in the kernel.
            if (state == 'D') {
                char path[80], text[4096];
                snprintf(path, sizeof path, "/proc/%d/task/%d/syscall", t->pid, t->tid);
                int fd = open(path, O_RDONLY);
                if (fd >= 0) {
                    ReadAt0(fd, text, sizeof text);
                    close(fd);
                    fprintf(out, " | syscall=%d", atoi(text));
                }
                snprintf(path, sizeof path, "/proc/%d/task/%d/stack", t->pid, t->tid);
                fd = open(path, O_RDONLY);
                if (fd >= 0) {
                    ReadAt0(fd, text, sizeof text);
                    close(fd);
                    fputs(" stack=", out);
                    for (char* frame = strtok(text, "\n"); frame; frame = strtok(NULL, "\n")) {
                        char* name = strchr(frame, ' ');
                        char* plus = name ? strchr(name, '+') : NULL;
                        if (plus)
                            *plus = 0;
                        fprintf(out, "%s<", name ? name + 1 : frame);
                    }
                }
            }
            fputc('\n', out);
        }

        const long long next = mono + intervalUs, now = NowUs(CLOCK_MONOTONIC);
        if (next > now)
            usleep((useconds_t)(next - now));
    }
    fclose(out);
    return 0;
}
