/*
 * Sends analytics events to the measurement endpoint and keeps the machine identifier that each
 * request carries as its client id. Queued sends go into m_tasks under m_mutex and are run one at
 * a time by a single std::async worker, which sendEvent starts on demand and the destructor stops;
 * sendEventNow posts on the caller's thread instead. The identifier lives in m_pcid under its own
 * mutex, is worked out once by calcPCID and is read by post through pcid(). The measurement id and
 * secret are read as each event is posted, so setIds has to come before the sends that need them.
 */
#include "telemetry/google_analytics.h"

#include <chrono>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "deploy/deployment.h"
#include "net/qv_curl_downloader.h"
#include "telemetry/machine_id.h"
#include "telemetry/pcid_registry.h"
#include "utility/log.h"
#include "utility/strings.h"
#include "utility/usystem.h"

namespace vevo {

namespace {

// A stored value of ten characters or fewer is not taken as an identifier.
constexpr size_t kMinRegistryPcidChars = 11;
constexpr char kEventCategory[] = "4.4";

}  // namespace

GoogleAnalytics::GoogleAnalytics(std::wstring analyticsServer)
    : m_analyticsServer(std::move(analyticsServer)) {}

GoogleAnalytics::~GoogleAnalytics() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the worker cannot miss it between testing its wait predicate and
        // going to sleep.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Waiting here keeps the worker, whose tasks capture this, from running after the members are
    // gone; a transfer already under way finishes first.
    if (m_worker.valid()) {
        m_worker.wait();
    }
}

void GoogleAnalytics::setIds(const std::wstring& measurementId, const std::wstring& apiSecret) {
    m_measurementId = measurementId;
    m_apiSecret = apiSecret;
}

void GoogleAnalytics::calcPCID() {
    std::lock_guard lock(m_pcidMutex);
    if (!m_pcid.empty()) {
        return;
    }
    const std::string stored = telemetry::readRegistryPcid();
    // A stored value of eleven or more characters is used as it is and is not written back; a
    // ten-character one such as "ABCDEFGHIJ" falls through and is later replaced.
    if (stored.size() >= kMinRegistryPcidChars) {
        m_pcid = stored;
        TLOG(L"read pcmac from pc %s", utility::ansiToWide(m_pcid));
        return;
    }
    const std::wstring candidate = telemetry::readMachineIdFile();
    TLOG(L"read from brisca %s", candidate);
    m_pcid = utility::wideToAnsi(candidate);
    if (m_pcid.empty()) {
        m_pcid = telemetry::adapterIdentifier(telemetry::networkHardwareAddresses());
        if (m_pcid.empty()) {
            m_pcid = utility::wideToAnsi(utility::usystem::newGuidString());
        }
        TLOG(L"create pcmac %s", utility::ansiToWide(m_pcid));
    }
    // Whatever source supplied the value, the identifier file included, it is stored so that later
    // runs find it in the registry first.
    if (!m_pcid.empty()) {
        telemetry::saveRegistryPcid(m_pcid);
    }
}

std::wstring GoogleAnalytics::getPCID() {
    calcPCID();
    return utility::ansiToWide(pcid());
}

std::string GoogleAnalytics::pcid() {
    std::lock_guard lock(m_pcidMutex);
    return m_pcid;
}

void GoogleAnalytics::sendEvent(const std::wstring& name, const std::wstring& label) {
    if (m_disabled) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // When the queue is full the event is dropped, but the worker is still woken and checked.
    if (m_taskCount < kMaxQueuedTasks) {
        m_tasks.push_back([this, name, label] { post(name, label); });
        ++m_taskCount;
    }
    m_wake.notify_one();
    // A new worker is started when there is none or the previous one has returned; because that
    // future is already ready, replacing it does not block in the old future's destructor.
    if (!m_worker.valid() ||
        m_worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        m_worker = std::async(std::launch::async, [this] { workerLoop(); });
    }
}

void GoogleAnalytics::sendEventNow(const std::wstring& name, const std::wstring& label) {
    if (m_disabled) {
        return;
    }
    post(name, label);
}

void GoogleAnalytics::workerLoop() {
    for (;;) {
        // Resolving the identifier before the first wait means queued posts carry a client id;
        // once it is known, the call returns at once.
        calcPCID();
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_taskCount > 0 || m_stopping; });
            if (m_stopping) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            --m_taskCount;
        }
        // Runs outside the lock, so senders are not held up for the length of a transfer.
        task();
    }
}

void GoogleAnalytics::post(const std::wstring& name, const std::wstring& label) {
    const std::wstring server =
        m_analyticsServer.empty() ? deploy::current().analyticsServer : m_analyticsServer;
    const std::string url = utility::wideToAnsi(server + L"/mp/collect?measurement_id=" +
                                                m_measurementId + L"&api_secret=" + m_apiSecret);
    std::string response;
    // The response is not inspected, so a failed post leaves no trace here.
    QVCurlDownloader::postRequest(makeBody(pcid(), name, label), response, url, {});
}

// rapidjson escapes each value, so quotes or backslashes in a name or label cannot break the
// document; keys come out in the order they are written, with no whitespace.
std::string GoogleAnalytics::makeBody(const std::string& clientId, const std::wstring& name,
                                      const std::wstring& label) {
    const std::string ansiName = utility::wideToAnsi(name);
    const std::string ansiLabel = utility::wideToAnsi(label);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("client_id");
    writer.String(clientId.data(), static_cast<rapidjson::SizeType>(clientId.size()));
    writer.Key("events");
    writer.StartArray();
    writer.StartObject();
    writer.Key("name");
    writer.String(ansiName.data(), static_cast<rapidjson::SizeType>(ansiName.size()));
    writer.Key("params");
    writer.StartObject();
    writer.Key("event_category");
    writer.String(kEventCategory);
    writer.Key("event_label");
    writer.String(ansiLabel.data(), static_cast<rapidjson::SizeType>(ansiLabel.size()));
    writer.EndObject();
    writer.EndObject();
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace vevo
