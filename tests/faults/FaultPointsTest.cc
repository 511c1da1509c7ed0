// A fault at every point of each action's road: the server ends the
// connection after each byte of its side, and puts an error answer, a line
// of the wrong form and a number that is not a decimal integer in place of
// each answer line. Every run must end by itself, by exit, with the status
// and the error lines that the front end gives the exchange that the fault
// hit, and must send exactly what the run may still send after it.
//
// The expected outcome is not listed per variant: a small model of the road
// reads what the variant lets the client see and decides, exchange by
// exchange, as the front end does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Console.h"
#include "tests/support/Peer.h"
#include "tests/support/Run.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::e2e {
namespace {

// Which part of the run an exchange belongs to; it decides who takes a
// failure there.
enum class Phase { kGreeting, kCall, kUpload, kJob, kDelete, kListen, kHangup };

// What an answer line carries after its prefix.
enum class Form { kPlain, kNumber, kText };

struct Line {
  std::string prefix;
  std::string value;
  Form form;
  std::string text() const { return prefix + value; }
};

struct Exchange {
  Phase phase;
  std::string sent;  // what the client sends, line ends and upload body included
  std::vector<Line> answer;
};

// An action's road as the model sees it: its exchanges, each with what the
// client sends and the answer it reads (e2e::Road is the road as a test
// states it).
struct RoadModel {
  std::string name{};
  std::vector<std::string> args{};
  std::vector<Entry> files{};
  std::string remoteName{};  // the uploaded file's name, for the upload's lines
  std::string announce{};    // the error line with which the action starts, if any
  std::vector<Exchange> exchanges{};
};

Exchange Greeting() { return {Phase::kGreeting, "", {{"open=", "1", Form::kNumber}}}; }
Exchange Call() { return {Phase::kCall, "call 123 60\n", {{"ok=", "0", Form::kNumber}}}; }
Exchange Upload(const std::string& name) {
  return {Phase::kUpload, "put " + name + " 3\nabc", {{"ok", "", Form::kPlain}}};
}
Exchange Job(const std::string& command, Form form) {
  const Line answer = form == Form::kPlain ? Line{"ok", "", form} : Line{"ok=", "1", form};
  return {Phase::kJob, command + "\n", {answer}};
}
Exchange Delete(const std::string& name) {
  return {Phase::kDelete, "del " + name + "\n", {{"ok", "", Form::kPlain}}};
}
Exchange Listen(int type) {
  return {Phase::kListen,
          "listen 7\n",
          {{"msisdn=", "0301234", Form::kText},
           {"called_msisdn=", "123", Form::kText},
           {"id=", "1", Form::kNumber},
           {"type=", std::to_string(type), Form::kNumber},
           {"jobid=", "4", Form::kNumber},
           {"tone=", "35", Form::kNumber},
           {"reason=", "2", Form::kNumber},
           {"ok", "", Form::kPlain}}};
}
Exchange Hangup() { return {Phase::kHangup, "hangup\n", {{"ok", "", Form::kPlain}}}; }

void PrintTo(const RoadModel& road, std::ostream* os) { *os << road.name; }

// Each action's successful road; between them they meet every event type
// that the loop tells apart.
const RoadModel kRoads[] = {
    {.name = "call",
     .args = {"-a", "call", "-n", "123"},
     .announce = "ERROR - call\n",
     .exchanges = {Greeting(), Call(), Listen(0), Listen(1)}},
    {.name = "dtmf",
     .args = {"-a", "dtmf", "-n", "123", "12#"},
     .announce = "ERROR - DTMF\n",
     .exchanges = {Greeting(), Call(), Job("beep 12#", Form::kPlain), Listen(4), Listen(0),
                   Hangup()}},
    {.name = "play",
     .args = {"-a", "play", "-n", "123", "-f", "a.wav"},
     .files = {{.name = "a.wav", .bytes = "abc"}},
     .remoteName = "a.wav",
     .exchanges = {Greeting(), Call(), Upload("a.wav"), Job("play a.wav", Form::kNumber),
                   Delete("a.wav"), Listen(5), Listen(3), Hangup()}},
    {.name = "fax",
     .args = {"-a", "fax", "-n", "123", "-f", "a.ps"},
     .files = {{.name = "a.ps", .bytes = "abc"}},
     .remoteName = "a.ps",
     .exchanges = {Greeting(), Call(), Upload("a.ps"), Job("fax 123 a.ps", Form::kNumber),
                   Delete("a.ps"), Listen(3), Hangup()}},
    {.name = "speak",
     .args = {"-a", "speak", "-n", "123", "hi"},
     .exchanges = {Greeting(), Call(), Job("speak \"hi\"", Form::kNumber), Listen(0), Listen(3),
                   Hangup()}},
};

std::string Bytes(const std::vector<Line>& lines) {
  std::string bytes;
  for (const Line& line : lines) bytes += line.text() + "\n";
  return bytes;
}

// One variant of a road: what the server sends in answer to each exchange,
// and the exchange after whose (cut) answer it ends the connection.
struct Variant {
  const RoadModel* road;
  std::string name;
  std::vector<std::string> answers;
  size_t cutAfter = SIZE_MAX;
};

std::vector<std::string> WholeAnswers(const RoadModel& road) {
  std::vector<std::string> whole;
  for (const Exchange& exchange : road.exchanges) whole.push_back(Bytes(exchange.answer));
  return whole;
}

// The faults at answer line `l` of exchange `e` of `road`: the end of the
// connection before each of the line's bytes and before its line end, and
// the line replaced.
std::vector<Variant> Variants(const RoadModel& road, size_t e, size_t l) {
  const std::vector<std::string> whole = WholeAnswers(road);
  const std::vector<Line>& lines = road.exchanges[e].answer;
  size_t start = 0;
  for (size_t before = 0; before < l; ++before) start += lines[before].text().size() + 1;
  std::vector<Variant> variants;
  for (size_t n = start; n <= start + lines[l].text().size(); ++n) {
    Variant cut{&road, "cut after " + std::to_string(n) + " bytes", whole, e};
    cut.answers[e].resize(n);
    variants.push_back(std::move(cut));
  }
  const Line& line = lines[l];
  const std::string notDecimal = line.form == Form::kPlain ? "ok=4x" : line.prefix + "4x";
  for (const std::string& replacement :
       {std::string("error: injected fault"), std::string("Error: injected fault"), notDecimal}) {
    std::vector<Line> changed = lines;
    changed[l] = {replacement, "", line.form};
    Variant variant{&road, "replaced by \"" + replacement + "\"", whole};
    variant.answers[e] = Bytes(changed);
    variants.push_back(std::move(variant));
  }
  return variants;
}

// The client's view of one answer line: judged as the client judges it.
struct Judgement {
  std::string kind;  // "" when the line was taken
  std::string message;
};

Judgement Judge(const std::optional<std::string>& line, const Line& expected) {
  if (!line) return {"IOException", "Got NULL while reading from socket"};
  // No line of the model differs from its prefix by case alone, so a plain
  // comparison serves for the client's, which ignores case.
  if (line->starts_with(expected.prefix)) {
    const std::string rest = line->substr(expected.prefix.size());
    const bool decimal = !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    if (expected.form == Form::kNumber && !decimal) {
      return {"NumberFormatException", "For input string: \"" + rest + "\""};
    }
    return {};
  }
  if (line->starts_with("error: ")) return {"CommandFailedException", line->substr(7)};
  return {"IOException", "while reading from socket: got, \"" + *line + "\" but expected \"" +
                             expected.prefix + "*\""};
}

// What a run of a variant must come to.
struct Prediction {
  std::string err;  // traces as kTrace
  int status = 0;
  bool ended = false;  // the closing line is written
};

std::string Description(const Judgement& failure) {
  return "tandrel::" + failure.kind + ": " + failure.message + "\n" + kTrace;
}

// The model of the run: which exchanges the client makes, what it reads in
// each, and who takes the first failure.
Prediction Predict(const Variant& variant, Peer* peer) {
  const RoadModel& road = *variant.road;
  Prediction p;
  bool actionFailed = false;
  for (size_t e = 0; e < road.exchanges.size(); ++e) {
    const Exchange& exchange = road.exchanges[e];
    // A failed job command or delete ends the action, not the run.
    if (actionFailed && (exchange.phase == Phase::kJob || exchange.phase == Phase::kDelete)) {
      continue;
    }
    const bool gone = e > variant.cutAfter;
    const std::string answer = gone ? "" : variant.answers[e];
    if (peer) {
      if (!exchange.sent.empty()) peer->expectBytes(exchange.sent);
      if (!answer.empty()) peer->send(answer);
      if (e == variant.cutAfter) peer->close();
    }
    // Whole lines, then at the end of the connection what no line end closed.
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t lf; (lf = answer.find('\n', from)) != std::string::npos; from = lf + 1) {
      lines.push_back(answer.substr(from, lf - from));
    }
    if (from < answer.size()) lines.push_back(answer.substr(from));

    Judgement failure;
    for (size_t l = 0; l < exchange.answer.size() && failure.kind.empty(); ++l) {
      failure =
          Judge(l < lines.size() ? std::optional(lines[l]) : std::nullopt, exchange.answer[l]);
    }
    if (failure.kind.empty()) {
      if (exchange.phase == Phase::kCall) p.err += road.announce;
      continue;
    }
    if (failure.kind == "NumberFormatException") {
      p.err += Description(failure);
      p.status = 1;
      return p;
    }
    switch (exchange.phase) {
      case Phase::kUpload:
        p.err +=
            failure.kind == "CommandFailedException"
                ? "ERROR - Transfer of File " + road.remoteName + " failed\n"
                : "ERROR - IOException occured while transfering file " + road.remoteName + "\n";
        p.status = 255;
        return p;
      case Phase::kJob:
      case Phase::kDelete:
        p.err += Description(failure);
        actionFailed = true;
        continue;
      case Phase::kGreeting:
        if (failure.kind == "CommandFailedException") failure.kind = "NoLineFreeException";
        [[fallthrough]];
      case Phase::kCall:
      case Phase::kListen:
      case Phase::kHangup:
        p.err += "ERROR - " + failure.kind + " occured\n" + Description(failure);
        p.status = 255;
        return p;
    }
  }
  p.ended = true;
  p.status = actionFailed ? 255 : 0;
  return p;
}

void Check(const Variant& variant) {
  SCOPED_TRACE(variant.name);
  const RoadModel& road = *variant.road;
  ScratchDir dir;
  for (const Entry& entry : road.files) dir.add(entry);
  Peer peer;
  const Prediction expected = Predict(variant, &peer);
  peer.start();

  std::vector<std::string> args = {"-v", "-p", peer.port()};
  args.insert(args.end(), road.args.begin(), road.args.end());
  const RunResult run = Run(args, {.directory = dir.path()});

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(StripTrace(run.err), expected.err);
  EXPECT_EQ(run.out.ends_with(Ended()), expected.ended) << run.out;
  EXPECT_TRUE(peer.finish());
}

class UntouchedRoad : public ::testing::TestWithParam<RoadModel> {};

// The model and the client agree on the road without a fault.
TEST_P(UntouchedRoad, Succeeds) {
  const Variant whole{&GetParam(), "no fault", WholeAnswers(GetParam())};
  const Prediction success = Predict(whole, nullptr);
  ASSERT_EQ(success.status, 0);
  ASSERT_TRUE(success.ended);
  Check(whole);
}

INSTANTIATE_TEST_SUITE_P(Faults, UntouchedRoad, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return info.param.name; });

// One answer line of one exchange of one road: its faults make one test,
// so that the suite's runner shares out the work.
struct Point {
  const RoadModel* road;
  size_t exchange;
  size_t line;
};

void PrintTo(const Point& point, std::ostream* os) {
  *os << point.road->name << " exchange " << point.exchange << " line " << point.line;
}

std::vector<Point> Points() {
  std::vector<Point> points;
  for (const RoadModel& road : kRoads) {
    for (size_t e = 0; e < road.exchanges.size(); ++e) {
      for (size_t l = 0; l < road.exchanges[e].answer.size(); ++l) points.push_back({&road, e, l});
    }
  }
  return points;
}

const char* const kPhaseNames[] = {"Greeting", "Call",   "Upload", "Job",
                                   "Delete",   "Listen", "Hangup"};

class FaultPoints : public ::testing::TestWithParam<Point> {};

TEST_P(FaultPoints, EveryRunEndsAsItsRoadDefines) {
  const Point& point = GetParam();
  const std::vector<Variant> variants = Variants(*point.road, point.exchange, point.line);
  // Two runs at a time: the suite's runner runs several such tests at once.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < variants.size();) Check(variants[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("fault points tried: %zu\n", variants.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultPoints, ::testing::ValuesIn(Points()), [](const auto& info) {
  const Point& p = info.param;
  const Phase phase = p.road->exchanges[p.exchange].phase;
  return p.road->name + "_" + std::to_string(p.exchange) + "_" +
         kPhaseNames[static_cast<int>(phase)] + "_" + std::to_string(p.line);
});

}  // namespace
}  // namespace tandrel::e2e
