// Lua 5.1's pattern matching with a depth limit and counted steps. The engine's own matcher
// cannot be interrupted inside one call and recurses once per pattern item, so the pattern
// functions scripts see are these: the same language and answers, bounded.
#include "script/ScriptPatterns.h"

#include "script/ScriptBudget.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <lua.hpp>

namespace
{
// Introduces a class (%d), a balance (%b), a frontier (%f), a back-reference (%1) or, before any
// other byte, that byte taken literally.
constexpr char kEscape = '%';
// A find whose pattern holds none of these bytes is searched plainly by MemFind: "abc" is, "a.b"
// goes through the matcher because of '.'.
constexpr char kSpecials[] = "^$*+?.([%-";
// Negative lengths never occur for a real capture, so they mark a capture whose ')' has not been
// reached yet, and "()", which yields a 1-based position instead of text.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
// Matcher steps counted before the budget is charged (and the clock looked at).
constexpr unsigned kStepsPerCharge = 4096;
// Bytes compared or scanned per counted step in the linear loops.
constexpr size_t kBytesPerStep = 16;

// Bytes above 127 come out as 128..255 rather than negative, so ranges compare as unsigned and the
// <cctype> calls get valid arguments.
unsigned char Byte(const char* p)
{
    return static_cast<unsigned char>(*p);
}

// The state of one find, match, gmatch step or gsub: the subject's bounds, how many captures are
// open or closed (level), the current recursion depth and the steps not yet charged.
struct MatchState
{
    const char* srcInit;
    const char* srcEnd;
    lua_State* L;
    int level;
    int depth;
    unsigned steps;
    struct
    {
        const char* init;
        ptrdiff_t len;
    } capture[LUA_MAXCAPTURES];
};

// Steps pile up and are charged together once they reach 4096: with 4090 pending, a count of 10
// charges all 4100 at once and starts again from zero.
void Step(MatchState* ms, size_t count = 1)
{
    ms->steps += unsigned(count);
    if (ms->steps >= kStepsPerCharge)
    {
        CScriptBudget::Instance().Charge(ms->L, ms->steps);
        ms->steps = 0;
    }
}

const char* Match(MatchState* ms, const char* s, const char* p);

// One level of the matcher's recursion, refused past the limit.
class CDepth
{
public:
    // Every Match call costs one step and one depth level, so a pattern with many repeated items
    // raises "pattern too complex" at kMaxPatternDepth instead of recursing further.
    explicit CDepth(MatchState* ms) : m_ms(ms)
    {
        if (++m_ms->depth > kMaxPatternDepth)
            luaL_error(ms->L, "pattern too complex");
        Step(ms);
    }
    ~CDepth() { --m_ms->depth; }
    CDepth(const CDepth&) = delete;
    CDepth& operator=(const CDepth&) = delete;

private:
    MatchState* m_ms;
};

// l arrives as the digit's byte, so '1' becomes 0; "%3" with two captures, or a back-reference to
// a capture still open, raises "invalid capture index".
int CheckCapture(MatchState* ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// The innermost capture still open, searched from the highest level down; a ')' with none open is
// an error.
int CaptureToClose(MatchState* ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the byte after one single-character class. Inside brackets the first byte is taken
// before ']' is looked for, so "[]]" is a class holding ']', and an escaped byte is skipped so
// "[%]]" holds ']' too.
const char* ClassEnd(MatchState* ms, const char* p)
{
    switch (*p++)
    {
    case kEscape:
        if (*p == '\0')
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        do
        {
            if (*p == '\0')
                luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && *p != '\0')
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

// A lower-case class letter matches and its upper-case form is the complement: '7' matches %d but
// not %D. Any other byte, such as '.' in "%.", matches only itself.
int MatchClass(int c, int cl)
{
    int res;
    switch (std::tolower(cl))
    {
    case 'a':
        res = std::isalpha(c);
        break;
    case 'c':
        res = std::iscntrl(c);
        break;
    case 'd':
        res = std::isdigit(c);
        break;
    case 'l':
        res = std::islower(c);
        break;
    case 'p':
        res = std::ispunct(c);
        break;
    case 's':
        res = std::isspace(c);
        break;
    case 'u':
        res = std::isupper(c);
        break;
    case 'w':
        res = std::isalnum(c);
        break;
    case 'x':
        res = std::isxdigit(c);
        break;
    case 'z':
        res = (c == 0);
        break;
    default:
        return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

// p points at '[' and ec at the closing ']'. A '-' makes a range only with a byte on both sides,
// so in "[a-]" it is literal; sig inverts every answer for "[^...]", so '5' against "[^0-9]" hits
// the range and returns 0.
int MatchBracketClass(int c, const char* p, const char* ec)
{
    int sig = 1;
    if (*(p + 1) == '^')
    {
        sig = 0;
        p++;
    }
    while (++p < ec)
    {
        if (*p == kEscape)
        {
            p++;
            if (MatchClass(c, Byte(p)))
                return sig;
        }
        else if (*(p + 1) == '-' && p + 2 < ec)
        {
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p))
                return sig;
        }
        else if (Byte(p) == c)
            return sig;
    }
    return !sig;
}

// ep is the byte after the class from ClassEnd, so ep - 1 is a bracket class's closing ']'.
int SingleMatch(int c, const char* p, const char* ep)
{
    switch (*p)
    {
    case '.':
        return 1;
    case kEscape:
        return MatchClass(c, Byte(p + 1));
    case '[':
        return MatchBracketClass(c, p, ep - 1);
    default:
        return Byte(p) == c;
    }
}

// %bxy needs both delimiters after %b. Nesting is counted from the opening byte: "%b()" on
// "(a(b)c)d" returns the position just after the seventh byte.
const char* MatchBalance(MatchState* ms, const char* s, const char* p)
{
    if (*p == 0 || *(p + 1) == 0)
        luaL_error(ms->L, "unbalanced pattern");
    if (*s != *p)
        return nullptr;
    int b = *p;
    int e = *(p + 1);
    int cont = 1;
    const char* start = s;
    const char* found = nullptr;
    while (++s < ms->srcEnd)
    {
        if (*s == e)
        {
            if (--cont == 0)
            {
                found = s + 1;
                break;
            }
        }
        else if (*s == b)
            cont++;
    }
    // A scan costs one step per 16 bytes it passed, so 100 bytes charge 6.
    Step(ms, size_t(s - start) / kBytesPerStep);
    return found;
}

// Greedy: counts how many bytes in a row match the item, then tries the rest of the pattern after
// all of them, then one fewer, down to none.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && SingleMatch(Byte(s + i), p, ep))
        i++;
    Step(ms, size_t(i) / kBytesPerStep);
    while (i >= 0)
    {
        if (const char* res = Match(ms, s + i, ep + 1))
            return res;
        i--;
    }
    return nullptr;
}

// Lazy: tries the rest of the pattern first and takes one more byte only when that fails.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    for (;;)
    {
        if (const char* res = Match(ms, s, ep + 1))
            return res;
        if (s < ms->srcEnd && SingleMatch(Byte(s), p, ep))
            s++;
        else
            return nullptr;
    }
}

// On failure the level drops back, so the slot is reused by the next attempt of this alternative.
const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what)
{
    int level = ms->level;
    if (level >= LUA_MAXCAPTURES)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = Match(ms, s, p);
    if (!res)
        ms->level--;
    return res;
}

// When the rest fails the capture is reopened, so backtracking can close it at another position.
const char* EndCapture(MatchState* ms, const char* s, const char* p)
{
    int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = Match(ms, s, p);
    if (!res)
        ms->capture[l].len = kCapUnfinished;
    return res;
}

// A back-reference matches only the exact bytes the capture took, compared at s.
const char* MatchCapture(MatchState* ms, const char* s, int l)
{
    l = CheckCapture(ms, l);
    size_t len = size_t(ms->capture[l].len);
    Step(ms, len / kBytesPerStep);
    if (size_t(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Items that need no choice (plain bytes, %b, %f, back-references, a failed '?') advance in this
// loop; only captures and repetitions recurse, which is where depth grows.
const char* Match(MatchState* ms, const char* s, const char* p)
{
    CDepth depth(ms);
    for (;;)
    {
        switch (*p)
        {
        case '(':
            if (*(p + 1) == ')')
                return StartCapture(ms, s, p + 2, kCapPosition);
            return StartCapture(ms, s, p + 1, kCapUnfinished);
        case ')':
            return EndCapture(ms, s, p + 1);
        case '\0':
            return s;
        // '$' anchors only as the pattern's last byte; anywhere else it is matched literally.
        case '$':
            if (*(p + 1) == '\0')
                return s == ms->srcEnd ? s : nullptr;
            break;
        case kEscape:
            if (*(p + 1) == 'b')
            {
                // %bxy is four pattern bytes: the escape, 'b' and the two delimiters.
                s = MatchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f')
            {
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(ms, p);
                // Before the subject's first byte the previous byte counts as '\0'. "%f[%w]" thus
                // matches where a non-word byte (or the start) meets a word byte.
                char previous = (s == ms->srcInit) ? '\0' : *(s - 1);
                if (MatchBracketClass(static_cast<unsigned char>(previous), p, ep - 1) ||
                    !MatchBracketClass(Byte(s), p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (std::isdigit(Byte(p + 1)))
            {
                s = MatchCapture(ms, s, Byte(p + 1));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single-character item, perhaps repeated or optional.
        Step(ms);
        const char* ep = ClassEnd(ms, p);
        // False at the end of the subject, so an item that needs a byte fails there.
        int m = s < ms->srcEnd && SingleMatch(Byte(s), p, ep);
        switch (*ep)
        {
        // The item is tried with its byte first, then skipped.
        case '?':
            if (m)
                if (const char* res = Match(ms, s + 1, ep + 1))
                    return res;
            p = ep + 1;
            continue;
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            // One byte must match; the rest go greedily from the next byte.
            return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            s++;
            p = ep;
            continue;
        }
    }
}

// Each starting position begins with no captures and zero depth.
void StartAttempt(MatchState* ms)
{
    ms->level = 0;
    ms->depth = 0;
}

// An index past the captures is allowed only for 0, which then pushes the whole match s..e.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    if (i >= ms->level)
    {
        if (i == 0)
            lua_pushlstring(ms->L, s, size_t(e - s));
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished)
        luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e)
{
    // With no captures, match, gmatch and gsub get the whole match as one value; find passes a
    // null s and so adds nothing to its two positions.
    int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++)
        PushOneCapture(ms, i, s, e);
    return levels;
}

// Negative positions count from the end: -3 in a 10-byte subject is 8, and anything below -11
// becomes 0.
ptrdiff_t RelativePosition(ptrdiff_t pos, size_t len)
{
    if (pos < 0)
        pos += ptrdiff_t(len) + 1;
    return pos >= 0 ? pos : 0;
}

// A plain search; each candidate compares up to the whole needle, so the work is counted.
const char* MemFind(MatchState* ms, const char* s1, size_t l1, const char* s2, size_t l2)
{
    // An empty needle matches at the start.
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return nullptr;
    // The first byte is found with memchr and the other l2 - 1 bytes compared; l1 shrinks so a
    // candidate always leaves room: needle 3 in subject 10 looks for its first byte in the first 8
    // bytes only.
    l2--;
    l1 = l1 - l2;
    const char* init;
    while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr)
    {
        // Charges the bytes skipped and the bytes compared, per 16, plus one for the candidate.
        Step(ms, size_t(init - s1) / kBytesPerStep + l2 / kBytesPerStep + 1);
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0)
            return init - 1;
        l1 -= size_t(init - s1);
        s1 = init;
    }
    return nullptr;
}

void InitState(MatchState* ms, lua_State* L, const char* s, size_t length)
{
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + length;
    ms->steps = 0;
    StartAttempt(ms);
}

int FindAux(lua_State* L, bool find)
{
    size_t l1, l2;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    // Made 0-based and clamped into 0..l1: init 20 on a 5-byte subject starts at 5, where only an
    // empty match can succeed.
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
    if (init < 0)
        init = 0;
    else if (size_t(init) > l1)
        init = ptrdiff_t(l1);
    MatchState ms;
    InitState(&ms, L, s, l1);
    // Plain when the fourth argument is true or the pattern has no special bytes.
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr))
    {
        if (const char* s2 = MemFind(&ms, s + init, l1 - size_t(init), p, l2))
        {
            // A 1-based start and an inclusive end: "hello" and "ll" give 3 and 4.
            lua_pushinteger(L, s2 - s + 1);
            lua_pushinteger(L, s2 - s + ptrdiff_t(l2));
            return 2;
        }
    }
    else
    {
        // A leading '^' limits the search to the first starting position.
        bool anchor = *p == '^';
        if (anchor)
            p++;
        const char* s1 = s + init;
        // Starting positions run up to srcEnd itself, so an empty pattern still matches at the
        // end.
        do
        {
            StartAttempt(&ms);
            if (const char* res = Match(&ms, s1, p))
            {
                if (find)
                {
                    lua_pushinteger(L, s1 - s + 1);
                    // res is one past the match, so res - s is its inclusive 1-based end.
                    lua_pushinteger(L, res - s);
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, res);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L)
{
    return FindAux(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindAux(L, false);
}

// Upvalue 3 holds the 0-based offset where the next search starts.
int GmatchStep(lua_State* L)
{
    size_t ls;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    MatchState ms;
    InitState(&ms, L, s, ls);
    // Runs up to srcEnd inclusive so an empty match at the end is found.
    for (const char* src = s + size_t(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++)
    {
        StartAttempt(&ms);
        if (const char* e = Match(&ms, src, p))
        {
            lua_Integer newStart = e - s;
            // An empty match moves the next start on by one, so "x*" over "abc" returns an empty
            // match at each position once instead of looping on one.
            if (e == src)
                newStart++;
            lua_pushinteger(L, newStart);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    // No values ends a generic for.
    return 0;
}

int Gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // The closure's upvalues are then exactly subject, pattern and offset 0.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &GmatchStep, 3);
    return 1;
}

// In a replacement string %0 is the whole match, %1 to %9 the captures and % before any other byte
// gives that byte, so "%%" gives "%".
void AddString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    size_t l;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; i++)
    {
        if (news[i] != kEscape)
            luaL_addchar(b, news[i]);
        else
        {
            i++;
            if (!std::isdigit(Byte(news + i)))
                luaL_addchar(b, news[i]);
            else if (news[i] == '0')
                luaL_addlstring(b, s, size_t(e - s));
            else
            {
                PushOneCapture(ms, news[i] - '1', s, e);
                luaL_addvalue(b);
            }
        }
    }
}

// A function gets the captures (or the whole match); a table is indexed by the first capture. A
// false or nil answer keeps the matched text unchanged.
void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* L = ms->L;
    switch (lua_type(L, 3))
    {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        AddString(ms, b, s, e);
        return;
    case LUA_TFUNCTION:
    {
        lua_pushvalue(L, 3);
        int n = PushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    }
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    }
    else if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
}

int Gsub(lua_State* L)
{
    size_t srcl;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checkstring(L, 2);
    int tr = lua_type(L, 3);
    // The default limit, length + 1, is the most matches a subject can have: one per position, the
    // end included.
    int maxS = luaL_optint(L, 4, int(srcl) + 1);
    bool anchor = *p == '^';
    if (anchor)
        p++;
    int n = 0;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    MatchState ms;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    InitState(&ms, L, src, srcl);
    while (n < maxS)
    {
        StartAttempt(&ms);
        const char* e = Match(&ms, src, p);
        if (e)
        {
            n++;
            AddValue(&ms, &b, src, e);
        }
        // After an empty match or none, one byte is copied and the search moves on: "abc" with
        // "x*" and "-" gives "-a-b-c-" with a count of 4.
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor)
            break;
    }
    // Whatever remains after the limit or an anchored attempt is copied unchanged.
    luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}
} // namespace

// stringTable must be an absolute index: each function is pushed before being set, so a negative
// index would name the function instead.
void InstallBoundedPatternFunctions(lua_State* L, int stringTable)
{
    static const luaL_Reg functions[] = {
        {"find", &Find},
        {"match", &MatchFunction},
        {"gmatch", &Gmatch},
        {"gsub", &Gsub},
    };
    for (const luaL_Reg& function : functions)
    {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, stringTable, function.name);
    }
}
