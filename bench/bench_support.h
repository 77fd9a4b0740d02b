// What every benchmark program shares: a console reporter that also keeps the
// median real time of each benchmark, samples of a figure and its baseline
// taken in turn, and the ratio targets checked against medians (a figure
// beside its baseline from the same run).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velloran::bench {

class MedianCollector : public benchmark::ConsoleReporter {
 public:
  MedianCollector() : benchmark::ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = seconds;
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        medians_[name] = seconds;  // a single run stands for its own median
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Median seconds per iteration; negative when the benchmark did not run.
  double median(const std::string& name) const {
    auto found = medians_.find(name);
    return found == medians_.end() ? -1.0 : found->second;
  }

 private:
  std::map<std::string, double> medians_;
};

// Seconds of a figure and of its baseline, measured in turn.
class PairedSamples {
 public:
  void add(double figure, double baseline) {
    std::lock_guard lock(mutex_);
    figure_.push_back(figure);
    baseline_.push_back(baseline);
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return figure_.size();
  }
  // Median seconds; negative when there are no samples.
  double median_figure() const { return median_of(&PairedSamples::figure_); }
  double median_baseline() const { return median_of(&PairedSamples::baseline_); }

 private:
  double median_of(std::vector<double> PairedSamples::*which) const {
    std::vector<double> values;
    {
      std::lock_guard lock(mutex_);
      values = this->*which;
    }
    if (values.empty()) return -1.0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  }

  mutable std::mutex mutex_;
  std::vector<double> figure_, baseline_;
};

// Seconds that `work` takes.
template <class Work>
double seconds_of(Work&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `a` then `b` on even runs and the other way round on odd ones, so that
// a change in machine load touches both alike.
template <class A, class B>
void in_turn(int run, A&& a, B&& b) {
  if (run % 2 == 0) {
    a();
    b();
  } else {
    b();
    a();
  }
}

class Targets {
 public:
  explicit Targets(const MedianCollector* medians = nullptr) : medians_(medians) {
    std::printf("\n%-56s %12s %12s %8s %8s  %s\n", "target", "figure", "baseline", "ratio", "limit", "");
  }

  // figure / baseline (median seconds) must not exceed `limit`.
  void at_most(const char* what, const std::string& figure, const std::string& baseline, double limit) {
    at_most(what, medians_->median(figure), medians_->median(baseline), limit);
  }

  void at_most(const char* what, double f, double b, double limit) {
    bool ran = f > 0 && b > 0;
    double ratio = ran ? f / b : 0;
    bool met = ran && ratio <= limit;
    all_met_ = all_met_ && met;
    std::printf("%-56s %10.3fms %10.3fms %8.3f %8.2f  %s\n", what, f * 1e3, b * 1e3, ratio, limit,
                !ran ? "NOT RUN" : met ? "met" : "MISSED");
  }

  // Growth over one step of the input: the figure's (`f_large` / `f_small`)
  // against the baseline's over the same step (`b_large` / `b_small`); the
  // first may be at most `limit` times the second.
  void growth_at_most(const char* what, double f_small, double f_large, double b_small, double b_large,
                      double limit) {
    bool ran = f_small > 0 && f_large > 0 && b_small > 0 && b_large > 0;
    double figure = ran ? f_large / f_small : 0, baseline = ran ? b_large / b_small : 0;
    double ratio = ran ? figure / baseline : 0;
    bool met = ran && ratio <= limit;
    all_met_ = all_met_ && met;
    std::printf("%-56s %11.2fx %11.2fx %8.3f %8.2f  %s\n", what, figure, baseline, ratio, limit,
                !ran ? "NOT RUN" : met ? "met" : "MISSED");
  }

  // A figure reported without a target.
  void report(const char* what, const std::string& figure, const std::string& baseline) {
    double f = medians_->median(figure), b = medians_->median(baseline);
    std::printf("%-56s %10.3fms %10.3fms %8.3f %8s  reported\n", what, f * 1e3, b * 1e3,
                f > 0 && b > 0 ? f / b : 0.0, "-");
  }

  bool all_met() const { return all_met_; }

 private:
  const MedianCollector* medians_;
  bool all_met_ = true;
};

}  // namespace velloran::bench
