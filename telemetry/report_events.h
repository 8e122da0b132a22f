#pragma once

#include <cstdint>
#include <string>

#include "telemetry/qv_reporter.h"

// Everything the installer reports, in one place: the collection endpoint's event keys with
// their properties, and the analytics event names and labels. Raising code takes its names
// from here; the two reporters know none.
namespace telemetry::events {

// Collection endpoint ("eventKey").
inline constexpr wchar_t kRunDownloader[] = L"run_downloader";
inline constexpr wchar_t kDownloadFail[] = L"download_fail";
inline constexpr wchar_t kDownloadAddressFail[] = L"download_address_fail";
inline constexpr wchar_t kStartDownloader[] = L"start_downloader";
inline constexpr wchar_t kDownloadSuccess[] = L"download_success";
inline constexpr wchar_t kDownloadDuration[] = L"download_duration";
inline constexpr wchar_t kInstallFail[] = L"install_fail";
inline constexpr wchar_t kInstallSuccess[] = L"install_success";
inline constexpr wchar_t kDownloaderFullDuration[] = L"downloader_full_duration";
inline constexpr wchar_t kCancelDownload[] = L"cancel_download";

// Properties added after the fixed ones.
inline constexpr char kDurationProperty[] = "duration";
inline constexpr char kFailureReasonProperty[] = "failure_reason";

// "failure_reason" values.
inline constexpr char kReasonXp[] = "xp";
inline constexpr char kReasonSystem32[] = "system32";
inline constexpr char kReasonPackageError[] = "package_error";
inline constexpr char kReasonTimeout[] = "timeout";
inline constexpr char kReasonFailed[] = "failed";
inline constexpr char kReasonOther[] = "other";

// "duration": the tick difference taken modulo 2^32 (so a wrapped tick counter still gives the
// elapsed time) and sent as a signed 32-bit number.
QVReporter::FillProperties durationProperties(uint32_t startTick, uint32_t endTick);
QVReporter::FillProperties failureReasonProperties(const char* reason);

// The reason for an installer wait that did not end with the process (WAIT_TIMEOUT, WAIT_FAILED
// or any other non-zero result).
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
const char* installWaitFailureReason(uint32_t waitResult);

// Analytics event names ("name") and labels ("event_label").
inline constexpr wchar_t kGaDownloadRun[] = L"download_run";                // label: the openid
inline constexpr wchar_t kGaDownloadDefaultUrl[] = L"download_defaultUrl";  // label: the openid
inline constexpr wchar_t kGaInstallPlayerNotExit[] = L"download_installPlayerNotExit";
inline constexpr wchar_t kGaDownloadGoogleDriver[] = L"Download_googleDriver";
inline constexpr wchar_t kGaUserCancel[] = L"userCancel";  // label: the openid
inline constexpr wchar_t kGaInstallByHomePage[] = L"installByHomePage3.0";

inline constexpr wchar_t kGaLabelDownloadingPage[] = L"downloadingPage";
inline constexpr wchar_t kGaLabelError[] = L"error";

// The label of kGaInstallPlayerNotExit.
std::wstring installPlayerNotExitLabel(const std::wstring& openid);

}  // namespace telemetry::events
