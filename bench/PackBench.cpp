// SHA-1 throughput and reading every entry of a pack of 1,000 entries, plain and packed; the
// reads by name beside `unzip -p` given the same names (both timed in CPU seconds, the program's
// own and the unzip process's, so that a loaded machine does not tilt the comparison); and every
// entry in one pass beside `unzip -p` of the whole pack, in turns, with the medians and their
// ratio.
#include "database/DataFile.h"
#include "database/DataFileSet.h"
#include "database/PackEditing.h"
#include "database/PackReaderCache.h"
#include "database/SHA1.h"
#include "platform/Files.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace
{
constexpr int kEntries = 1000;

std::string EntryName(int i)
{
    return "campaign/images/picture" + std::to_string(i) + ".xml";
}

// Text-like contents of a few kilobytes that deflate as ruleset files do.
std::string EntryContents(int i)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.2\">\n";
    for (int line = 0; line < 40 + i % 40; ++line)
        text += "\t<entry id=\"id-" + std::to_string(i * 100 + line) + "\"><name type=\"string\">Goblin " +
                std::to_string(line * 7 % 13) + "</name></entry>\n";
    return text + "</root>\n";
}

// The two packs (plain and packed) made once for the whole run.
class BenchPacks
{
public:
    BenchPacks()
    {
        char pattern[] = "/tmp/qvbench-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        for (bool packed : {false, true})
        {
            std::string pack = (packed ? "+" : "") + m_folder + (packed ? "/packed.pak" : "/plain.pak");
            for (int i = 0; i < kEntries; ++i)
            {
                CDataFile file;
                std::string contents = EntryContents(i);
                file.SetContents(contents.data(), uint32_t(contents.size()));
                file.WriteIntoPack(EntryName(i), pack);
            }
            m_packs.push_back(pack);
        }
    }
    ~BenchPacks() { qv::RemoveTree(m_folder); }
    const std::string& Pack(bool packed) const { return m_packs[packed ? 1 : 0]; }

private:
    std::string m_folder;
    std::vector<std::string> m_packs;
};

const BenchPacks& Packs()
{
    static BenchPacks packs;
    return packs;
}

void SHA1Throughput(benchmark::State& state)
{
    std::string data(size_t(state.range(0)), 'q');
    unsigned char digest[CSHA1::kDigestSize];
    for (auto _ : state)
    {
        CSHA1 sha;
        sha.Update(data.data(), data.size());
        sha.Final();
        sha.GetDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(SHA1Throughput)->Arg(64)->Arg(4096)->Arg(1 << 20);

// The whole pack in one pass (a CDataFileSet, as token and package scans read).
void ReadAllEntriesAsSet(benchmark::State& state)
{
    const std::string& pack = Packs().Pack(state.range(0) != 0);
    int64_t bytes = 0;
    for (auto _ : state)
    {
        CDataFileSet set("", pack);
        if (set.Count() != kEntries)
            state.SkipWithError("wrong entry count");
        for (CDataFile* file = set.GetCurrent(); file; set.Next(), file = set.GetCurrent())
            bytes += file->GetLength();
    }
    state.SetBytesProcessed(bytes);
    state.counters["entries/s"] =
        benchmark::Counter(double(state.iterations()) * kEntries, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadAllEntriesAsSet)->ArgName("packed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Every entry by name, as ruleset file lookups read them; the pack is opened afresh once per
// pass (as unzip opens it once), its directory then kept.
void ReadAllEntriesByName(benchmark::State& state)
{
    const std::string& pack = Packs().Pack(state.range(0) != 0);
    int64_t bytes = 0;
    for (auto _ : state)
    {
        double start = ProcessCpuSeconds();
        ForgetCachedPackReader(pack);
        for (int i = 0; i < kEntries; ++i)
        {
            CDataFile file;
            file.SetPackName(pack);
            if (!file.LoadFromPack(EntryName(i)))
                state.SkipWithError("entry missing");
            bytes += file.GetLength();
        }
        state.SetIterationTime(ProcessCpuSeconds() - start);
    }
    state.SetBytesProcessed(bytes);
    state.counters["entries/s"] =
        benchmark::Counter(double(state.iterations()) * kEntries, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadAllEntriesByName)->ArgName("packed")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The yardstick: `unzip -p` reading the same entries of the plain pack in one run, by name
// (byName 1) or the whole pack without names (byName 0, unzip's fastest way).
void UnzipAllEntries(benchmark::State& state)
{
    std::string command = "unzip -p '" + Packs().Pack(false) + "'";
    for (int i = 0; state.range(0) != 0 && i < kEntries; ++i)
        command += " '" + EntryName(i) + "'";
    command += " > /dev/null";
    for (auto _ : state)
    {
        double start = ChildrenCpuSeconds();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
        state.SetIterationTime(ChildrenCpuSeconds() - start);
    }
}
BENCHMARK(UnzipAllEntries)->ArgName("byName")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The processor time (ms) of one `unzip -p` of the whole pack into /dev/null, the process alone
// (no shell); a negative number when it failed.
double UnzipWholePackMs(const std::string& pack)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "unzip", option = "-p", path = pack;
    char* argv[] = {program.data(), option.data(), path.data(), nullptr};
    pid_t child = 0;
    int spawned = posix_spawnp(&child, "unzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

void EveryEntryBesideUnzip(benchmark::State& state)
{
    const std::string& pack = Packs().Pack(false);
    std::vector<double> ours, unzip;
    for (auto _ : state)
    {
        double start = ProcessCpuSeconds();
        CDataFileSet set("", pack);
        if (set.Count() != kEntries)
            state.SkipWithError("wrong entry count");
        ours.push_back((ProcessCpuSeconds() - start) * 1e3);
        state.SetIterationTime(ours.back() / 1e3);
        double theirs = UnzipWholePackMs(pack);
        if (theirs < 0)
            state.SkipWithError("unzip failed");
        unzip.push_back(theirs);
    }
    state.counters["ms"] = Median(ours);
    state.counters["unzip_ms"] = Median(unzip);
    state.counters["ratio"] = Median(unzip) > 0 ? Median(ours) / Median(unzip) : 0;
}
BENCHMARK(EveryEntryBesideUnzip)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void PackDigest(benchmark::State& state)
{
    const std::string& pack = Packs().Pack(state.range(0) != 0);
    unsigned char digest[20];
    for (auto _ : state)
    {
        ComputePackDigest(pack, digest);
        benchmark::DoNotOptimize(digest);
    }
}
BENCHMARK(PackDigest)->ArgName("packed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
