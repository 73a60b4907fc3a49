#pragma once
// The sandbox as a process of its own (`kestro-sandbox` of the same build), for benchmarks that time
// its start, read its memory or its CPU time from its own process, or keep it on cores of its own;
// with a keep-alive client connection that posts the platform's request envelope.

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Value.h"
#include "Sandbox/base/Crypto.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// One keep-alive connection.
class Connection {
public:
    Connection()
        : m_curl(curl_easy_init())
    {
    }
    ~Connection() { curl_easy_cleanup(m_curl); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The reply's body; empty when nothing came back. The body is a form unless `contentType` says
    // otherwise.
    std::string post(const std::string& url, const std::string& form, const std::string& contentType = {})
    {
        std::string out;
        curl_slist* headers = contentType.empty() ? nullptr : curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &out);
        curl_easy_setopt(m_curl, CURLOPT_NOPROXY, "*");
        // Without it each transfer sets and restores the process's SIGPIPE handler, and clients that
        // are threads of one process queue on the kernel's lock of the signal table.
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_TIMEOUT, 120L);
        CURLcode done = curl_easy_perform(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        if (done != CURLE_OK)
            return {};
        return out;
    }

private:
    static size_t collect(char* data, size_t size, size_t n, void* out)
    {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }
    CURL* m_curl;
};

// The form of one function call as the app sends it.
inline std::string envelope(const std::string& function, core::Value param)
{
    param["Source_PlatForm"] = "1";
    core::Value e { { "CommType", "function" }, { "Comm", function }, { "Param", std::move(param) } };
    return "interface=" + core::formEncode(core::base64Encode(core::base64Encode(e.dump())));
}

inline bool accepted(const std::string& reply)
{
    auto json = core::parseJson(reply);
    return json && core::intAt(*json, "state") == 1;
}

// Keeps the calling thread on the given cores (none: any).
inline void pinTo(const std::vector<int>& cores)
{
    if (cores.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// CPU time a process has used so far (all its threads, user and system), in seconds.
inline double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command (which may hold blanks) start after its closing parenthesis.
    size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    size_t at = end + 2;
    while (at < text.size()) {
        size_t next = text.find(' ', at);
        fields.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the state.
    if (fields.size() < 13)
        return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Starts `args` (the program first) on `cores` (none: any), its output into a pipe and its errors
// nowhere, and with `fileLimit` (when not 0) as its soft and hard limits of open descriptors; the
// child's process id (-1 when it could not start) and the pipe's reading end in `out`.
inline pid_t spawnWithOutput(std::vector<std::string> args, const std::vector<int>& cores, int& out, rlim_t fileLimit = 0)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        pinTo(cores);
        if (fileLimit) {
            rlimit files { fileLimit, fileLimit };
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(pipeEnds[1], 1);
        ::dup2(devnull, 2);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    out = pipeEnds[0];
    return pid;
}

// What a child prints until `until` appears (or its output ends).
inline std::string readUntil(int fd, const std::string& until)
{
    std::string printed;
    char buffer[1024];
    for (ssize_t n; printed.find(until) == std::string::npos && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(n));
    return printed;
}

class SandboxProcess {
public:
    explicit SandboxProcess(std::filesystem::path data)
        : m_data(std::move(data))
    {
    }
    ~SandboxProcess() { stop(); }
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    static std::filesystem::path program()
    {
        // bench/kestro_bench_x next to Sandbox/kestro-sandbox in the build folder.
        return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "Sandbox" / "kestro-sandbox";
    }

    // Starts the program with `extra` options (on `cores` only, when given; with `fileLimit` as its
    // limit of open descriptors, when not 0) and waits for its first answer; the seconds from the
    // start of the process to that answer, or a negative number when it did not come.
    double start(const std::vector<std::string>& extra = {}, const std::vector<int>& cores = {}, rlim_t fileLimit = 0)
    {
        std::vector<std::string> args { program().string(), "--port", "0", "--data", m_data.string(), "--clock",
            "2026-03-02 08:20:00" };
        args.insert(args.end(), extra.begin(), extra.end());
        auto began = std::chrono::steady_clock::now();
        m_pid = spawnWithOutput(args, cores, m_out, fileLimit);
        if (m_pid < 0)
            return -1;
        // The addresses are printed once the data is open.
        std::string printed = readUntil(m_out, "SMS codes:");
        auto field = [&](const std::string& label) {
            size_t at = printed.find(label);
            if (at == std::string::npos)
                return std::string();
            size_t from = printed.find_first_not_of(' ', at + label.size());
            return printed.substr(from, printed.find('\n', from) - from);
        };
        m_campus = field("campus web host:");
        if (m_campus.empty())
            return -1;
        m_root = m_campus.substr(0, m_campus.size() - std::string("campus/").size());
        m_rollCall = field("roll-call host:");
        m_faceKey = field("face app key:");
        Connection c;
        std::string reply = c.post(m_campus + "SerApi/v01", envelope("System_DateTime", core::Value::object()));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!accepted(reply))
            return -1;
        std::ifstream keyFile(field("public key:"));
        std::getline(keyFile, m_publicKey);
        return seconds;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        ::close(m_out);
        m_pid = -1;
    }

    // Resident memory of the sandbox's process, in MB: now, and the most it has held since it started.
    double residentMegabytes() const { return statusMegabytes("VmRSS:"); }
    double peakResidentMegabytes() const { return statusMegabytes("VmHWM:"); }
    // CPU time the sandbox's process has used so far (all its threads, user and system), in seconds.
    double cpuSeconds() const { return processCpuSeconds(m_pid); }

    std::string url(const std::string& function) const
    {
        return (function.rfind("RollCall_", 0) == 0 ? m_rollCall : m_campus) + "SerApi/v01";
    }
    std::string call(Connection& c, const std::string& function, core::Value param) const
    {
        return c.post(url(function), envelope(function, std::move(param)));
    }
    // A session token of the account (its password "abc123"); empty when refused.
    std::string login(Connection& c, const std::string& user, const std::string& password = "abc123") const
    {
        auto reply = core::parseJson(call(c, "Member_Login",
            { { "userid", user }, { "userpwd", sandbox::encryptPasswordField(m_publicKey, password) }, { "client_local_id", "" } }));
        return reply ? core::textAt(*reply, "token") : std::string();
    }
    // Sets the sandbox's clock, running on from that moment.
    bool setClock(const std::string& now) const
    {
        Connection c;
        return accepted(c.post(m_root + "dev/clock", "now=" + core::formEncode(now) + "&running=1"));
    }
    // The face service's address and key.
    std::string faceUrl() const { return m_root + "face"; }
    const std::string& faceKey() const { return m_faceKey; }
    // The port it listens on.
    int port() const { return std::atoi(m_root.substr(m_root.rfind(':') + 1).c_str()); }
    const std::filesystem::path& data() const { return m_data; }
    const std::string& publicKey() const { return m_publicKey; }
    pid_t pid() const { return m_pid; }

private:
    double statusMegabytes(const char* field) const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
        return 0;
    }

    std::filesystem::path m_data;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_campus, m_rollCall, m_root, m_publicKey, m_faceKey;
};

} // namespace bench
