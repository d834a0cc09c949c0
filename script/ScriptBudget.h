// Limits on script execution: an instruction and processor-time budget per call from the program
// into scripts, and a memory cap on the script state while script code runs. The budget counts
// the work a script did, never how busy the machine was: a loaded host runs the same scripts to
// the end as a quiet one. Wall-clock time is only a far larger backstop against a script blocked
// inside a call.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

class CScriptBudget
{
public:
    // Defaults: generous for real rulesets, short enough that a runaway script freezes the
    // table for a moment only.
    static constexpr uint64_t kDefaultInstructions = 200'000'000;
    static constexpr uint64_t kDefaultMilliseconds = 3000; // of the thread's processor time
    // The wall-clock backstop is this many times the processor-time budget.
    static constexpr uint64_t kWallClockFactor = 10;
    // Bytes a script allocates for the cost of one instruction.
    static constexpr uint64_t kBytesPerInstruction = 16;
    static constexpr size_t kDefaultMemoryCap = size_t(256) << 20;
    // How often (in virtual-machine instructions) the budget hook runs.
    static constexpr int kHookInterval = 1000;
    // Reading the processor time is a system call: the clocks are read after this much work
    // (tens of microseconds apart), and by the allocator every so many allocations.
    static constexpr uint64_t kWorkPerClockCheck = 16 * kHookInterval;

    static CScriptBudget& Instance();

    void SetLimits(uint64_t instructions, uint64_t milliseconds);
    void SetMemoryCap(size_t bytes) { m_memoryCap = bytes; }
    size_t MemoryInUse() const { return m_memoryInUse; }

    // The allocator of the script state: refuses growth past the cap while script code runs,
    // and once the running call has used up its time (long library work allocates as it goes,
    // and Lua turns the refusal into an error a script cannot swallow, see Exhausted).
    static void* Allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    // Installs the counting hook on a new state.
    void Attach(lua_State* L);

    // True once the running call has used up its budget; stays set until the outermost call
    // returns, so that nested protected calls cannot swallow the stop.
    bool Exhausted() const { return m_exhausted; }
    bool InScriptCall() const { return m_depth > 0; }

    // Counts work a library function does in one call (in units of about one instruction) and
    // checks the time: raises the stop as a script error once the budget is spent. Library
    // functions with long loops call it as they go.
    void Charge(lua_State* L, uint64_t work);
    // The text of the stop.
    static const char* const kStopMessage;

    // Marks one call from the program into scripts; the outermost one starts a fresh budget.
    class CCall
    {
    public:
        CCall();
        ~CCall();
        CCall(const CCall&) = delete;
        CCall& operator=(const CCall&) = delete;
    };

    // Lifts the memory cap for native book-keeping that must not fail halfway (releases).
    class CUncapped
    {
    public:
        CUncapped();
        ~CUncapped();
        CUncapped(const CUncapped&) = delete;
        CUncapped& operator=(const CUncapped&) = delete;

    private:
        bool m_previous;
    };

private:
    static void Hook(lua_State* L, struct lua_Debug* ar);
    // Marks the budget spent when the instructions or the time of the running call are used up;
    // the clocks are read when forced or after enough work since they were last read.
    bool CheckSpent(bool forceClocks);

    uint64_t m_instructionLimit = kDefaultInstructions;
    uint64_t m_timeLimitMs = kDefaultMilliseconds;
    size_t m_memoryCap = kDefaultMemoryCap;
    size_t m_memoryInUse = 0;
    int m_depth = 0;
    bool m_uncapped = false;
    bool m_exhausted = false;
    uint64_t m_instructions = 0;
    uint64_t m_startMs = 0;          // wall clock
    // The thread's processor time at the call's first clock check: reading it is a system call,
    // and most calls (a comparator, a handler) end long before a check; the little work before
    // the first check counts as none.
    uint64_t m_startProcessorMs = 0;
    bool m_processorStarted = false;
    unsigned m_allocationsSinceCheck = 0;
    uint64_t m_instructionsAtClockCheck = 0;
};

// Calls the function below nargs arguments under the budget (lua_pcall semantics). On failure
// the error message is logged as a Script error and popped; returns the lua_pcall status.
int ScriptProtectedCall(lua_State* L, int nargs, int nresults);
