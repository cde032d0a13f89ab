// The companion tools on Windows, started as a Windows program starts them
// (CreateProcessW, a UTF-16 command line), each in a scratch folder of its
// own, standard output and error captured through files.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A name as Windows takes it: under wine the build's POSIX paths are on Z:.
std::wstring Native(std::wstring path) {
    // Only a leading slash gets the drive: /b/pack becomes Z:\b\pack, while C:/b/pack or a
    // relative path just has its slashes turned.
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so a test
// comparing two files must also check a size or that one is not empty.
std::vector<uint8_t> Read(const fs::path& p) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = _wfopen(p.c_str(), L"rb")) {
        uint8_t buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(f);
    }
    return bytes;
}

void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::FILE* f = _wfopen(p.c_str(), L"wb");
    // ASSERT_NE leaves only this function, which must return void for it; the calling test goes on
    // with the failure recorded.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// 40000 samples of a tone with some noise: two chunks, every byte value
// among them, 10 and 13 included.
std::vector<uint8_t> Sample() {
    std::vector<uint8_t> s(40000);
    // The fixed seed makes each call return the same bytes, so a test can call Sample() again to
    // check that an input file was left alone.
    uint32_t noise = 1;
    for (std::size_t i = 0; i < s.size(); i++) {
        noise = noise * 1103515245u + 12345u;
        s[i] = static_cast<uint8_t>(static_cast<int>(90 * ((i / 20) % 2 ? 1 : -1)) + static_cast<int>(noise >> 28));
    }
    return s;
}

// Bytes each chunk packs into: the two chunks of Sample() make a file of 2 * 9216 = 18432 bytes.
constexpr std::size_t RECORD = 9216;

// The tool runs in work; its captured output lies one level up, so a listing of work shows nothing
// but the test's inputs and what the tool left there.
class Scratch {
public:
    Scratch() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        for (unsigned n = GetCurrentProcessId() * 1000u;; n++) {
            dir_ = fs::path(temp) / (L"ombrisk-test-" + std::to_wstring(n));
            // Creating the folder is also the test for a free name: it fails when the name exists,
            // and the loop tries the next number. Starting from the process id keeps test
            // processes running side by side mostly apart.
            if (CreateDirectoryW(dir_.c_str(), nullptr)) break;
        }
        fs::create_directory(dir_ / L"work");
    }
    ~Scratch() {
        // Windows does not delete read-only files, and one test leaves one behind, so the
        // attributes are reset before the removal.
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir_, ec);
    }
    fs::path work() const { return dir_ / L"work"; }
    fs::path operator/(const std::wstring& name) const { return work() / name; }
    fs::path side(const std::wstring& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

struct Outcome {
    // Stays -1 when the process could not be started, which fails a check for 0 as well as one for
    // 1.
    long status = -1;
    std::string out, err;
};

// The tool run in the scratch folder, standard input from NUL.
Outcome Run(const std::wstring& program, const std::vector<std::wstring>& args, const Scratch& scratch) {
    // Quotes keep a name with spaces one argument. Nothing is escaped, so arguments must hold no
    // quote and not end in a backslash. Only the program goes through Native; arguments reach the
    // tool as the test wrote them.
    std::wstring line = L"\"" + Native(program) + L"\"";
    for (const std::wstring& a : args) line += L" \"" + a + L"\"";
    // The TRUE makes the handles inheritable; together with the TRUE passed to CreateProcessW it
    // lets the child use them.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const fs::path outName = scratch.side(L"stdout"), errName = scratch.side(L"stderr");
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(outName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag the three handles below would be ignored.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    Outcome o;
    const std::wstring dir = scratch.work().wstring();
    // CreateProcessW may write to its command line, hence the buffer of a non-const string. With
    // no application name given, the program is taken from the first quoted part.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
        // Waiting before reading cannot deadlock, as the output goes to files and not to a pipe
        // that could fill up.
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        o.status = static_cast<long>(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    o.out = Text(Read(outName));
    o.err = Text(Read(errName));
    return o;
}

Outcome Pack(const std::vector<std::wstring>& args, const Scratch& s) { return Run(OMBRISK_PACK_BIN, args, s); }
Outcome Unpack(const std::vector<std::wstring>& args, const Scratch& s) { return Run(OMBRISK_UNPACK_BIN, args, s); }

// Name -> size of every entry in the folder (a directory: -1).
std::map<std::wstring, std::intmax_t> Listing(const fs::path& dir) {
    std::map<std::wstring, std::intmax_t> m;
    for (const auto& e : fs::directory_iterator(dir))
        m[e.path().filename().wstring()] = e.is_regular_file() ? static_cast<std::intmax_t>(e.file_size()) : -1;
    return m;
}

std::string Utf8(const std::wstring& wide) {
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted or written.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// A name no single code page holds: German, a dash, Japanese.
TEST(Windows, NamesInAnyScriptPackAndUnpack) {
    Scratch s;
    const std::wstring name = L"Str\u00f6me \u2013 \u6b4c";
    Write(s / (name + L".sam"), Sample());
    Write(s / L"plain.sam", Sample());
    Outcome o = Pack({name + L".sam", L"-q"}, s);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Pack({L"plain.sam", L"-q"}, s).status, 0);
    // The plain name serves as the reference: equal bytes show that the name has no effect on the
    // contents.
    EXPECT_EQ(Read(s / (name + L".vcs")), Read(s / L"plain.vcs"));
    EXPECT_EQ(Read(s / (name + L".vcs")).size(), 2 * RECORD);
    o = Unpack({name + L".vcs", L"-q", L"-w", L"8000", L"-c", name + L".sam"}, s);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Unpack({L"plain.vcs", L"-q", L"-w", L"8000"}, s).status, 0);
    EXPECT_EQ(Read(s / (name + L".wav")), Read(s / L"plain.wav"));
    // Two missing files would compare equal above, so this shows that something was written.
    EXPECT_FALSE(Read(s / (name + L".wav")).empty());
    // Messages name the file in UTF-8.
    o = Pack({L"Fehlt \u2013 \u6b4c.sam"}, s);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(Utf8(L"Fehlt \u2013 \u6b4c.sam: no such file")), std::string::npos) << o.err;
}

// Standard output carries the bytes as written: in text mode every byte 10
// would become 13 10.
TEST(Windows, StandardOutputIsBinary) {
    Scratch s;
    Write(s / L"a.sam", Sample());
    Outcome o = Pack({L"a.sam", L"-q", L"-o", L"-"}, s);
    ASSERT_EQ(o.status, 0) << o.err;
    // The same run into a named file gives the bytes to expect; the capture is read in binary, so
    // the test adds no translation of its own.
    ASSERT_EQ(Pack({L"a.sam", L"-q", L"-o", L"a.vcs"}, s).status, 0);
    EXPECT_EQ(o.out.size(), 2 * RECORD);
    EXPECT_EQ(Bytes(o.out), Read(s / L"a.vcs"));
    o = Unpack({L"a.vcs", L"-q", L"-o", L"-"}, s);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(Unpack({L"a.vcs", L"-q", L"-o", L"a.sap"}, s).status, 0);
    EXPECT_EQ(Bytes(o.out), Read(s / L"a.sap"));
}

// An output the tool must not write: refused with the reason, status 1, the
// folder as it was (no temporary left beside it).
TEST(Windows, OutputsRefusedLeaveTheFolderAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const Scratch&)> setup;
        std::vector<std::wstring> args;
        const char* reason;
    } cases[] = {
        {"an existing file without -f", [](const Scratch& s) { Write(s / L"a.vcs", Bytes("old")); },
         {L"a.sam", L"-q"}, "a.vcs: already exists (-f replaces it)"},
        {"a directory in the way", [](const Scratch& s) { CreateDirectoryW((s / L"a.vcs").c_str(), nullptr); },
         {L"a.sam", L"-q", L"-f"}, "a.vcs: is a directory"},
        {"the input under another case", [](const Scratch&) {}, {L"a.sam", L"-q", L"-f", L"-o", L"A.SAM"},
         "A.SAM: is the same file as a.sam"},
        {"the input under another spelling", [](const Scratch&) {}, {L"a.sam", L"-q", L"-f", L"-o", L".\\x\\..\\a.sam"},
         "is the same file as a.sam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        Write(s / L"a.sam", Sample());
        CreateDirectoryW((s / L"x").c_str(), nullptr);
        c.setup(s);
        // Taken after the setup, so the obstacle itself counts as part of the folder's former
        // state.
        const auto before = Listing(s.work());
        // Empty where a.vcs is missing or a directory. Where it is a file, this catches an
        // overwrite of equal size, which the listing would miss.
        const std::vector<uint8_t> old = Read(s / L"a.vcs");
        const Outcome o = Pack(c.args, s);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        EXPECT_EQ(Listing(s.work()), before);
        EXPECT_EQ(Read(s / L"a.vcs"), old);
        EXPECT_EQ(Read(s / L"a.sam"), Sample());
    }
}

// With -f an existing file is replaced, in place of the old one, and keeps
// its attributes: a read-only file stays read-only, as a mode stays on POSIX.
TEST(Windows, ForceReplacesAnExistingFileKeepingItsAttributes) {
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_ARCHIVE}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE}}) {
        SCOPED_TRACE(attributes);
        Scratch s;
        Write(s / L"a.sam", Sample());
        Write(s / L"a.vcs", Bytes("old"));
        // Set after the write, since a read-only file could not be opened for writing.
        SetFileAttributesW((s / L"a.vcs").c_str(), attributes);
        const Outcome o = Pack({L"a.sam", L"-q", L"-f"}, s);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Read(s / L"a.vcs").size(), 2 * RECORD);
        // Only the read-only bit is compared, as the system may set others itself.
        EXPECT_EQ(GetFileAttributesW((s / L"a.vcs").c_str()) & FILE_ATTRIBUTE_READONLY, attributes & FILE_ATTRIBUTE_READONLY);
        // The exact listing also shows that no temporary file remains.
        EXPECT_EQ(Listing(s.work()), (std::map<std::wstring, std::intmax_t>{
                                         {L"a.sam", 40000}, {L"a.vcs", static_cast<std::intmax_t>(2 * RECORD)}}));
    }
}

}  // namespace
