#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <string>

// Sends the installer's analytics events through the Measurement Protocol and owns the machine
// identifier (PCID), which is also the analytics client id and the reporter's machine id.
namespace vevo {

class GoogleAnalytics {
  public:
    static constexpr unsigned kMaxQueuedTasks = 100;

    // `analyticsServer` (a base URL) empty: the deployment's analytics server.
    explicit GoogleAnalytics(std::wstring analyticsServer = {});
    // Stops the worker; a send in progress is finished first, queued ones are dropped.
    ~GoogleAnalytics();
    GoogleAnalytics(const GoogleAnalytics&) = delete;
    GoogleAnalytics& operator=(const GoogleAnalytics&) = delete;

    void setIds(const std::wstring& measurementId, const std::wstring& apiSecret);

    // Makes sure the identifier is known: the registry value, else the identifier file, else the
    // network adapters, else a new GUID; one taken from elsewhere is written to the registry.
    void calcPCID();
    std::wstring getPCID();

    // Queued send, served by one worker; beyond kMaxQueuedTasks waiting events are dropped.
    void sendEvent(const std::wstring& name, const std::wstring& label);
    // Sends on the calling thread, blocking it for the transfer.
    void sendEventNow(const std::wstring& name, const std::wstring& label);

    // After this neither send does anything; events already queued are still sent.
    void disable() { m_disabled = true; }

    // The request body: compact JSON with the client id and one event.
    static std::string makeBody(const std::string& clientId, const std::wstring& name,
                                const std::wstring& label);

  private:
    void post(const std::wstring& name, const std::wstring& label);
    void workerLoop();
    std::string pcid();

    std::wstring m_analyticsServer;

    std::mutex m_pcidMutex;
    std::string m_pcid;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<std::function<void()>> m_tasks;
    unsigned m_taskCount = 0;
    bool m_stopping = false;
    std::future<void> m_worker;

    std::wstring m_measurementId;
    std::wstring m_apiSecret;
    std::atomic<bool> m_disabled{false};
};

}  // namespace vevo
