#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include <rapidjson/document.h>

#include "utility/worker_thread.h"

// Collects events from any thread and sends them to the maker's collection endpoint in one
// signed batch per period, from a sending thread of its own. Best effort: one attempt per
// batch, nothing kept on disk.
class QVReporter {
  public:
    // Adds event-specific members to the event's "properties" object.
    using FillProperties =
        std::function<void(rapidjson::Value& properties, rapidjson::Document::AllocatorType&)>;

    static constexpr unsigned kReportPeriodMs = 20000;
    static constexpr unsigned kStopTimeoutMs = 3000;

    // The process-wide reporter; it queues from the first call on, before init.
    static QVReporter& instance();

    // `collectionServer` (a base URL) empty: the deployment's collection server. `periodMs` is
    // shortened only by tests.
    explicit QVReporter(std::wstring collectionServer = {}, unsigned periodMs = kReportPeriodMs);
    ~QVReporter();
    QVReporter(const QVReporter&) = delete;
    QVReporter& operator=(const QVReporter&) = delete;

    // Takes the identity sent with every event and starts the sending thread. Once.
    void init(const std::wstring& openid, const std::wstring& machineId,
              const std::wstring& language);
    // Queues one event stamped with the current time; no I/O, any thread.
    void report(const std::wstring& key, FillProperties fillProperties = {});
    // Sends what is queued as a last batch and ends the sending thread. A send still running
    // after kStopTimeoutMs is aborted, so this returns soon after the bound whatever the network.
    void shutdown();

    // The eight-digit signature of a batch of `count` events sent at `timestamp`.
    static std::string signature(int64_t timestamp, int count);

    void _threadReport();

  private:
    struct ReportEvent {
        std::wstring key;
        int64_t timestampMs = 0;
        FillProperties fillProperties;
    };

    void waitForWake(unsigned timeoutMs);
    void signalWake();
    std::string drainQueue(int& count);
    void sendBatch(const std::string& body, int count);

    std::wstring m_collectionServer;
    std::string m_collectionUrl;
    const unsigned m_periodMs;

    std::mutex m_queueLock;
    std::list<ReportEvent> m_queue;

    std::mutex m_wakeMutex;
    std::condition_variable m_wakeEvent;
    bool m_wakeSignalled = false;  // auto-reset
    bool m_threadDone = false;

    std::wstring m_openid;
    std::wstring m_machineId;
    std::wstring m_language;
    std::atomic<bool> m_quitting{false};
    std::atomic<bool> m_abortSend{false};
    bool m_started = false;
    utility::WorkerThread m_sender;
};
