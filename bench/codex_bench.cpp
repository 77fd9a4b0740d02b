// Codex apply and restore against the bare work they stand for, on a home of
// 100,000 task threads and a 1 MB config.toml:
//   - apply against copying auth.json and config.toml into a backup folder,
//     hashing both copies and one UPDATE of the threads;
//   - restore against copying both files back and one set-based
//     UPDATE ... FROM a temporary table of the recorded providers;
//   - the config.toml relay edit against one toml++ parse of the same text.
// Every file the baselines write is flushed to disk, as the program does.
// Figure and baseline are timed in turn, the order swapped every run; the
// targets are ratios of medians. Growth from 1,000 to 100,000 threads and from
// 10 KB to 1 MB of config.toml must stay linear: over each tenfold step the
// figure may grow at most 1.3 times as much as its baseline grows over the
// same step (the baseline is linear work too, but the TOML parse alone grows
// more than tenfold from 100 KB to 1 MB, as its tables outgrow the caches).
//
// Usage: codex_bench [work-folder]   (default: a fresh folder under /var/tmp)
// VELLORAN_BENCH_RUNS sets the runs of each measurement (default 7).
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/codex_home.h"
#include "codex_config/codex_apply.h"
#include "codex_config/codex_restore.h"
#include "codex_config/codex_toml.h"
#include "codex_config/relay_settings.h"
#include "codex_config/sha256.h"

namespace velloran::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBaseUrl = "https://api.vantiro.com";
constexpr const char* kApiKey = "sk-bench-0123456789abcdef0123456789abcdef";

class HomeEnvironment : public Environment {
 public:
  explicit HomeEnvironment(std::string home) : home_(std::move(home)) {}
  std::optional<std::string> get(const std::string& name) const override {
    if (name == "CODEX_HOME") return home_;
    return std::nullopt;
  }

 private:
  std::string home_;
};

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "codex_bench: %s\n", why.c_str());
  std::exit(2);
}

std::string read_file(const std::string& path) {
  std::string bytes;
  if (real_file_system().read_file(path, &bytes) != 0) die("cannot read " + path);
  return bytes;
}

// What `cp` followed by `sync` of the copy does.
void copy_synced(const std::string& from, const std::string& to) {
  std::string bytes = read_file(from);
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("cannot write " + to);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("cannot write " + to);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + to);
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(std::string("SQL: ") + sqlite3_errmsg(db));
}

sqlite3* open_db(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("cannot open " + path);
  return db;
}

// One home with its own application data folder; the program and the
// baselines each work on a copy of their own.
struct Home {
  std::string root, codex, backup, db;
  HomeEnvironment env;
  std::function<std::optional<std::string>()> data_folder;

  explicit Home(const std::string& folder)
      : root(folder),
        codex(folder + "/codex"),
        backup(folder + "/data/baseline-backup"),
        db(folder + "/codex/state_5.sqlite"),
        env(codex) {
    std::string data = folder + "/data";
    data_folder = [data]() -> std::optional<std::string> { return data; };
  }
  CodexApp app() { return CodexApp{env, real_file_system(), system_clock(), data_folder}; }
};

// Makes the official home once (threads and config of the given size) and
// returns the providers it records.
std::vector<ThreadProvider> make_official_home(const std::string& folder, size_t threads, size_t config_bytes) {
  fs::create_directories(folder + "/codex");
  fs::create_directories(folder + "/data");
  std::vector<ThreadProvider> rows = make_state_db(folder + "/codex/state_5.sqlite", threads);
  auto write = [](const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
      die("cannot write " + path);
    }
  };
  write(folder + "/codex/config.toml", make_config_toml(config_bytes));
  write(folder + "/codex/auth.json", make_auth_json());
  return rows;
}

void program_apply(Home& home) {
  Result<CodexConfigReport> report = apply_relay_config(home.app(), "bench-1", kBaseUrl, kApiKey);
  if (!report) die("apply failed: " + report.error());
}

void program_restore(Home& home) {
  Result<CodexConfigReport> report = restore_official_codex_config(home.app());
  if (!report) die("restore failed: " + report.error());
}

// After a restore the next apply must make its backup again.
void forget_backup(Home& home) {
  fs::remove_all(home.root + "/data/codex-official-backup");
  fs::remove(home.root + "/data/codex-active-account");
}

void baseline_apply(Home& home) {
  fs::create_directories(home.backup);
  for (const char* name : {"auth.json", "config.toml"}) copy_synced(home.codex + "/" + name, home.backup + "/" + name);
  for (const char* name : {"auth.json", "config.toml"}) {
    if (sha256_hex(read_file(home.backup + "/" + name)).empty()) die("no digest");
  }
  sqlite3* db = open_db(home.db);
  exec(db, "UPDATE threads SET model_provider='vantiro' WHERE model_provider <> 'vantiro'");
  sqlite3_close_v2(db);
}

void baseline_restore(Home& home, const std::vector<ThreadProvider>& recorded) {
  for (const char* name : {"auth.json", "config.toml"}) copy_synced(home.backup + "/" + name, home.codex + "/" + name);
  sqlite3* db = open_db(home.db);
  exec(db, "BEGIN IMMEDIATE");
  exec(db, "CREATE TEMP TABLE recorded(id TEXT PRIMARY KEY, provider TEXT) WITHOUT ROWID");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO recorded VALUES (?1, ?2)", -1, &insert, nullptr);
  for (const ThreadProvider& row : recorded) {
    sqlite3_bind_text(insert, 1, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.provider->data(), static_cast<int>(row.provider->size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) die("insert failed");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db,
       "UPDATE threads SET model_provider = recorded.provider FROM recorded "
       "WHERE threads.id = recorded.id AND threads.model_provider IS NOT recorded.provider");
  exec(db, "DROP TABLE recorded");
  exec(db, "COMMIT");
  sqlite3_close_v2(db);
  fs::remove_all(home.backup);
}

int runs_from_env() {
  const char* text = std::getenv("VELLORAN_BENCH_RUNS");
  int runs = text == nullptr ? 7 : std::atoi(text);
  return runs < 1 ? 7 : runs;
}

struct ApplyRestoreSamples {
  PairedSamples apply, restore;
};

// Runs of apply and restore on two copies of one official home, the program
// on one and the baselines on the other.
void measure_home(const std::string& work, size_t threads, size_t config_bytes, int runs,
                  ApplyRestoreSamples& samples) {
  std::string official = work + "/official";
  fs::remove_all(work);
  std::vector<ThreadProvider> recorded = make_official_home(official, threads, config_bytes);
  copy_folder(official, work + "/program");
  copy_folder(official, work + "/baseline");
  Home program(work + "/program"), baseline(work + "/baseline");

  // One round of each first, unmeasured, so that both start warm.
  program_apply(program);
  program_restore(program);
  forget_backup(program);
  baseline_apply(baseline);
  baseline_restore(baseline, recorded);
  for (int run = 0; run < runs; ++run) {
    double program_apply_s = 0, program_restore_s = 0, baseline_apply_s = 0, baseline_restore_s = 0;
    auto program_round = [&] {
      program_apply_s = seconds_of([&] { program_apply(program); });
      program_restore_s = seconds_of([&] { program_restore(program); });
      forget_backup(program);
    };
    auto baseline_round = [&] {
      baseline_apply_s = seconds_of([&] { baseline_apply(baseline); });
      baseline_restore_s = seconds_of([&] { baseline_restore(baseline, recorded); });
    };
    in_turn(run, program_round, baseline_round);
    samples.apply.add(program_apply_s, baseline_apply_s);
    samples.restore.add(program_restore_s, baseline_restore_s);
  }
  if (read_file(program.codex + "/config.toml") != read_file(official + "/codex/config.toml")) {
    die("the restore did not bring config.toml back");
  }
  fs::remove_all(work);
}

// The relay edit of config.toml against one toml++ parse of the same text.
void measure_toml_edit(size_t config_bytes, int runs, PairedSamples& samples) {
  std::string text = make_config_toml(config_bytes);
  Result<std::string> url = relay_model_url(kBaseUrl);
  if (!url) die("no relay URL");
  for (int run = 0; run < runs + 1; ++run) {
    double edit = 0, parse = 0;
    auto do_edit = [&] {
      edit = seconds_of([&] {
        if (!build_config_toml(text, *url)) die("the relay edit failed");
      });
    };
    auto do_parse = [&] {
      parse = seconds_of([&] {
        if (!TomlDocument::parse(text)) die("the config does not parse");
      });
    };
    in_turn(run, do_edit, do_parse);
    if (run > 0) samples.add(edit, parse);  // the first run warms up
  }
}

std::string default_work_folder() {
  return "/var/tmp/velloran-codex-bench-" + std::to_string(::getpid());
}

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) {
  using namespace velloran::bench;
  std::string work = argc > 1 ? argv[1] : default_work_folder();
  int runs = runs_from_env();
  constexpr size_t kMegabyte = 1 << 20;

  std::map<size_t, ApplyRestoreSamples> by_threads;
  for (size_t threads : {size_t{1000}, size_t{10000}, size_t{100000}}) {
    std::printf("measuring apply and restore with %zu threads, 1 MB config.toml ...\n", threads);
    std::fflush(stdout);
    measure_home(work, threads, kMegabyte, runs, by_threads[threads]);
  }
  std::map<size_t, PairedSamples> by_size;
  for (size_t bytes : {size_t{10} << 10, size_t{100} << 10, kMegabyte}) {
    measure_toml_edit(bytes, runs * 3, by_size[bytes]);
  }

  Targets targets;
  const ApplyRestoreSamples& full = by_threads[100000];
  targets.at_most("Codex apply, 100,000 threads, 1 MB / cp+sha256+UPDATE", full.apply.median_figure(),
                  full.apply.median_baseline(), 1.3);
  targets.at_most("Codex restore, 100,000 threads / cp+UPDATE FROM temp", full.restore.median_figure(),
                  full.restore.median_baseline(), 1.3);
  targets.at_most("config.toml relay edit, 1 MB / one toml++ parse", by_size[kMegabyte].median_figure(),
                  by_size[kMegabyte].median_baseline(), 3.0);
  // Linear growth: each step grows the figure at most 1.3 times as much as
  // it grows the baseline.
  auto growth = [&targets](const char* what, const PairedSamples& small, const PairedSamples& large) {
    targets.growth_at_most(what, small.median_figure(), large.median_figure(), small.median_baseline(),
                           large.median_baseline(), 1.3);
  };
  growth("apply growth, 10,000 -> 100,000 threads", by_threads[10000].apply, full.apply);
  growth("apply growth, 1,000 -> 10,000 threads", by_threads[1000].apply, by_threads[10000].apply);
  growth("restore growth, 10,000 -> 100,000 threads", by_threads[10000].restore, full.restore);
  growth("restore growth, 1,000 -> 10,000 threads", by_threads[1000].restore, by_threads[10000].restore);
  growth("relay edit growth, 100 KB -> 1 MB config.toml", by_size[100 << 10], by_size[kMegabyte]);
  growth("relay edit growth, 10 KB -> 100 KB config.toml", by_size[10 << 10], by_size[100 << 10]);
  auto report = [](const std::string& what, const PairedSamples& samples) {
    std::printf("%-56s %10.3fms %10.3fms %8.3f %8s  reported\n", what.c_str(), samples.median_figure() * 1e3,
                samples.median_baseline() * 1e3, samples.median_figure() / samples.median_baseline(), "-");
  };
  for (size_t threads : {size_t{1000}, size_t{10000}}) {
    report("  apply, " + std::to_string(threads) + " threads, 1 MB / its baseline", by_threads[threads].apply);
    report("  restore, " + std::to_string(threads) + " threads / its baseline", by_threads[threads].restore);
  }
  report("  relay edit, 10 KB / one toml++ parse", by_size[10 << 10]);
  return targets.all_met() ? 0 : 1;
}
