/*
 * Queues events under one lock from any thread. The worker thread started by init wakes once per
 * period, or when shutdown or the destructor signals it. On each wake it drains the queue into one
 * pretty-printed JSON array that carries the identity properties in every event, and posts it with
 * timestamp and signature headers. Shutdown coordinates with the thread through m_quitting,
 * m_abortSend and the wake condition variable, and the thread sets m_threadDone after its last
 * cycle. report works before init: events simply wait until the first drain.
 */
#include "telemetry/qv_reporter.h"

#include <chrono>
#include <ctime>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "deploy/deployment.h"
#include "net/qv_curl_downloader.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "telemetry/md5.h"
#include "utility/log.h"
#include "utility/strings.h"
#include "utility/usystem.h"

namespace {

constexpr wchar_t kCollectionPath[] = L"/collection/biz/upload";
constexpr char kSignatureSalt[] = "quorbine*timestamp=";
constexpr char kDadVersion[] = "4.4";
// How long an aborted send may take to notice the abort (libcurl polls about once a second).
constexpr unsigned kAbortGraceMs = 2000;
// "[]" and a little more: anything shorter holds no event.
constexpr size_t kMinBodyBytes = 6;
// The whole send cycle logs as the thread body, whichever helper it is in.
constexpr std::string_view kThreadFunction = "QVReporter::_threadReport";

// Whole seconds scaled to milliseconds, so the result is always a multiple of 1000. For example,
// 1700000000 s gives 1700000000000.
int64_t secondsSinceEpochMs() {
    return static_cast<int64_t>(std::time(nullptr)) * 1000;
}

// JSON strings are sent as UTF-8 and copied into the document's allocator, so the temporary
// std::string can go away afterwards.
rapidjson::Value utf8Value(const std::wstring& text,
                           rapidjson::Document::AllocatorType& allocator) {
    const std::string utf8 = platform::encodeUtf8(text);
    return rapidjson::Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), allocator);
}

}  // namespace

// A function-local static, built on first use; C++ makes its construction thread-safe.
QVReporter& QVReporter::instance() {
    static QVReporter reporter;
    return reporter;
}

QVReporter::QVReporter(std::wstring collectionServer, unsigned periodMs)
    : m_collectionServer(std::move(collectionServer)), m_periodMs(periodMs) {}

// The destructor does not wait for a final drain to finish: it asks for the abort at once and
// gives the sender kAbortGraceMs. After shutdown, m_started is false and nothing happens here.
QVReporter::~QVReporter() {
    if (m_started) {
        m_quitting = true;
        m_abortSend = true;
        signalWake();
        m_sender.stop(kAbortGraceMs);
    }
}

void QVReporter::init(const std::wstring& openid, const std::wstring& machineId,
                      const std::wstring& language) {
    if (m_started) {
        return;
    }
    m_openid = openid;
    m_machineId = machineId;
    m_language = language;
    // The server is resolved at init rather than at construction, so the deployment is consulted
    // only when sending actually starts.
    const std::wstring server =
        m_collectionServer.empty() ? deploy::current().collectionServer : m_collectionServer;
    m_collectionUrl = utility::wideToAnsi(server + kCollectionPath);
    // m_started is true only when the thread started. After a failed start the reporter keeps
    // queuing, and init may be called again.
    m_started = m_sender.start(utility::makeRunable(this, &QVReporter::_threadReport));
}

// The timestamp is taken when the event is reported, not when the batch is sent.
void QVReporter::report(const std::wstring& key, FillProperties fillProperties) {
    ReportEvent event{key, secondsSinceEpochMs(), std::move(fillProperties)};
    std::lock_guard lock(m_queueLock);
    m_queue.push_back(std::move(event));
}

void QVReporter::shutdown() {
    if (!m_started) {
        return;
    }
    m_quitting = true;
    // The thread drains the queue once more before it sets m_threadDone, so this wait covers the
    // last batch.
    signalWake();
    {
        std::unique_lock lock(m_wakeMutex);
        // The predicate also covers a thread that finished before the wait began, which then
        // passes without waiting.
        if (!m_wakeEvent.wait_for(lock, std::chrono::milliseconds(kStopTimeoutMs),
                                  [this] { return m_threadDone; })) {
            TLOG(L"report thread did not end within %d ms; aborting its send",
                 static_cast<int>(kStopTimeoutMs));
            m_abortSend = true;
        }
    }
    // Whether or not the send was aborted, the sender is stopped with the same grace bound.
    m_sender.stop(kAbortGraceMs);
    m_started = false;
}

std::string QVReporter::signature(int64_t timestamp, int count) {
    // A 32-bit int as the server computes it, wrapping rather than overflowing.
    const auto units = static_cast<int32_t>(static_cast<uint32_t>(count) * 1024u);
    // Both numbers are formatted in plain decimal.
    const std::string source = fmt::format("{}{}{}", kSignatureSalt, timestamp, units);
    // For example, with count 3 and timestamp 1700000000123 the source is the salt, then
    // "1700000000123", then "3072". Of the 32 hex digits, the last eight (from index 24) are kept.
    return telemetry::md5Hex(source).substr(24);
}

void QVReporter::_threadReport() {
    // The cycle that sees the quit request drains once more, so events queued up to shutdown go
    // out in a last batch even when shutdown comes before the first wait or during a send.
    bool last = false;
    while (!last) {
        TLOG(L"waitfor event");
        waitForWake(m_periodMs);
        TLOG(L"event comming");
        // m_quitting is read after the wait. If shutdown sets it after this read, signalWake has
        // also set m_wakeSignalled, so the next wait returns at once and that cycle becomes the
        // last.
        last = m_quitting;
        int count = 0;
        const std::string body = drainQueue(count);
        // An empty queue serializes as "[]", which is two bytes, so idle cycles send nothing.
        if (body.size() < kMinBodyBytes) {
            TLOG(L"no body");
        } else {
            sendBatch(body, count);
        }
    }
    std::lock_guard lock(m_wakeMutex);
    m_threadDone = true;
    m_wakeEvent.notify_all();
}

void QVReporter::waitForWake(unsigned timeoutMs) {
    std::unique_lock lock(m_wakeMutex);
    // The predicate form survives spurious wake-ups, and it also catches a signal given before the
    // wait started.
    m_wakeEvent.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_wakeSignalled; });
    // Resetting the flag after the wait makes one signal end exactly one wait.
    m_wakeSignalled = false;
}

void QVReporter::signalWake() {
    std::lock_guard lock(m_wakeMutex);
    m_wakeSignalled = true;
    m_wakeEvent.notify_all();
}

std::string QVReporter::drainQueue(int& count) {
    rapidjson::Document document(rapidjson::kArrayType);
    auto& allocator = document.GetAllocator();
    {
        std::lock_guard lock(m_queueLock);
        // The count is taken under the same lock as the drain, so the signature counts exactly the
        // events in the body.
        count = static_cast<int>(m_queue.size());
        for (ReportEvent& event : m_queue) {
            rapidjson::Value properties(rapidjson::kObjectType);
            properties.AddMember("dad_version", kDadVersion, allocator);
            // dad_mac and device_id both carry the machine identifier.
            properties.AddMember("dad_mac", utf8Value(m_machineId, allocator), allocator);
            properties.AddMember("device_id", utf8Value(m_machineId, allocator), allocator);
            properties.AddMember("openid", utf8Value(m_openid, allocator), allocator);
            properties.AddMember("language", utf8Value(m_language, allocator), allocator);
            properties.AddMember("downloader_package", 1, allocator);
            // The event's own members are added after the common ones, which fixes their order in
            // the output. The fill runs while the queue lock is held, so it must not call report.
            if (event.fillProperties) {
                event.fillProperties(properties, allocator);
            }
            rapidjson::Value object(rapidjson::kObjectType);
            object.AddMember("appId", 1, allocator);
            object.AddMember("eventId", utf8Value(utility::usystem::newGuidString(), allocator),
                             allocator);
            object.AddMember("eventKey", utf8Value(event.key, allocator), allocator);
            object.AddMember("timestamp", static_cast<int64_t>(event.timestampMs), allocator);
            object.AddMember("properties", properties, allocator);
            document.PushBack(object, allocator);
        }
        // Events are dropped here, whether or not the send that follows succeeds.
        m_queue.clear();
    }
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void QVReporter::sendBatch(const std::string& body, int count) {
    // The milliseconds come from the tick counter, not the clock.
    const int64_t timestamp = secondsSinceEpochMs() + platform::tickCount() % 1000;
    const std::vector<std::string> headers = {
        fmt::format("timestamp: {}", timestamp),
        fmt::format("signature: {}", signature(timestamp, count)),
    };
    utility::writeLog(kThreadFunction, __LINE__, L"post report quest");
    std::string response;
    // Passing &m_abortSend lets shutdown or the destructor cut this post short. Whatever the
    // response text is, it is logged, and there is no retry.
    QVCurlDownloader::postRequest(body, response, m_collectionUrl, headers, &m_abortSend);
    utility::writeLog(kThreadFunction, __LINE__, L"report ret:%s", utility::utf8ToWide(response));
}
