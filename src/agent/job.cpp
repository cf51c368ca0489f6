// The bandwidth job: download and hash, upload the generated pattern, report, announce.
#include "agent/job.hpp"

#include <fmt/core.h>

#include "agent/failure_text.hpp"
#include "support/json.hpp"
#include "support/numbers.hpp"

namespace tideloom::agent {
namespace {

namespace json = support::json;

// A failed transfer is reported to the server before it is announced; the report's own
// outcome does not matter.
void failJob(const client::Client& cli, const std::string& id, const std::string& sid, const client::Error& err,
             const Reporter& report) {
  // The server gets the bare message, while the event line puts the short id before it.
  client::Json failure = client::Json::object();
  failure["error"] = err.message;
  failure["success"] = false;
  (void)cli.completeJob(id, failure);
  // The error passed on is the transfer's, so a report that failed as well does not hide the
  // cause.
  report.failed(Step::JobFailed, fmt::format("job {} failed: {}", sid, err.message), err, id);
}

}  // namespace

BandwidthPayload decodePayload(const client::Json& payload) {
  BandwidthPayload p;
  if (!payload.is_object()) return p;
  const json::Field fields[] = {
      json::field("download_bytes", p.downloadBytes),
      json::field("upload_bytes", p.uploadBytes),
      json::field("download_url", p.downloadUrl),
      json::field("upload_url", p.uploadUrl),
  };
  // A wrongly typed member is skipped, so no error can come back worth acting on.
  (void)json::decodeRecord(payload, fields, {json::WrongType::Skip, json::Integers::WholeDouble});
  return p;
}

// Works in strict order: the upload starts only after a good download, and success is reported
// only after both. A failed transfer goes through failJob and ends the job there.
void runJob(const client::Client& cli, const client::Json& job, const Reporter& report) {
  const std::string id = json::getString(job, "id");
  const std::string type = json::getString(job, "job_type");
  // Skipping makes no request, so the server is told nothing about the job here.
  if (type != "TEST_BANDWIDTH") {
    report.event(Step::JobSkipped, "skip unsupported job " + type, id);
    return;
  }
  const client::Json* payload = json::find(job, "payload");
  // A job without a payload still goes on, with zero counts and empty URLs.
  const BandwidthPayload p = decodePayload(payload != nullptr ? *payload : client::Json());
  const std::string sid = shortJobId(id);
  report.event(Step::JobStarted, fmt::format("job {} · TEST_BANDWIDTH ↓{} ↑{}", sid, p.downloadBytes, p.uploadBytes),
               id);

  auto download = cli.download(p.downloadUrl);
  // Marked before the outcome is tested, so that a failed transfer counts as an ended request too.
  report.mark(Step::RequestEnded);
  if (!download.has_value()) {
    failJob(cli, id, sid, download.error(), report);
    return;
  }
  auto received = cli.upload(p.uploadUrl, p.uploadBytes);
  report.mark(Step::RequestEnded);
  if (!received.has_value()) {
    failJob(cli, id, sid, received.error(), report);
    return;
  }

  client::Json success = client::Json::object();
  success["bytes_downloaded"] = download->bytes;
  // This is the count that the upload call returned, which need not equal the p.uploadBytes asked
  // for.
  success["bytes_uploaded"] = *received;
  success["download_sha256"] = download->sha256;
  success["success"] = true;
  auto reply = cli.completeJob(id, success);
  if (!reply.has_value()) {
    // Both transfers went well and only the report failed, so this is not a JobFailed and no
    // failure report follows.
    report.failed(Step::CompleteFailed, "complete error: " + failureText(reply.error()), reply.error(), id);
    return;
  }

  const client::Json* creditsValue = json::find(*reply, "credits");
  const client::Json* verifiedValue = json::find(*reply, "verified_bytes");
  // A missing or non-numeric credits or verified_bytes counts as 0, and the job is still announced
  // as done.
  const double credits = creditsValue != nullptr ? toFloat(*creditsValue).first : 0;
  // The count passes through a double, which holds every whole number exactly only up to 2^53.
  const int64_t verified = support::clampToInt64(verifiedValue != nullptr ? toFloat(*verifiedValue).first : 0);
  report.jobDone(fmt::format("job {} done · +{:.6f} credits · {} verified", sid, credits, humanBytesUpToEib(verified)),
                 id, credits, verified);
}

}  // namespace tideloom::agent
