// Time per solve of rg, with and without eigenvectors, against LAPACK's
// dgeev on the same seeded matrices, and the ratio of the two for each
// order. Orders up to 30 use the program's leading dimension of 30; the
// larger ones show how the cost grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <eigreport/eigen.h>

extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n,
                       double* a, const int* lda, double* wr, double* wi,
                       double* vl, const int* ldvl, double* vr,
                       const int* ldvr, double* work, const int* lwork,
                       int* info);

namespace {

int leading_dimension(int n) { return n <= 30 ? 30 : n; }

// A dense matrix with entries uniform in [-1, 1), the same for every
// benchmark of one order.
std::vector<double> seeded_matrix(int n) {
  const int ldim = leading_dimension(n);
  std::mt19937_64 gen(20261215u + static_cast<unsigned>(n));
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(ldim) * static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i + j * ldim)] = dist(gen);
  }
  return a;
}

void rg_solve(benchmark::State& state, int want_vectors) {
  const int n = static_cast<int>(state.range(0));
  const int ldim = leading_dimension(n);
  const std::vector<double> original = seeded_matrix(n);
  std::vector<double> a(original.size()), z(original.size());
  std::vector<double> wr(static_cast<std::size_t>(n)), wi(wr.size()), scale(wr.size());
  std::vector<int> piv(wr.size());
  int status = 0;
  for (auto _ : state) {
    a = original;
    eigen::rg(ldim, n, a.data(), wr.data(), wi.data(), want_vectors, z.data(),
              piv.data(), scale.data(), status);
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
  if (status != 0) state.SkipWithError("rg did not converge");
}

void lapack_solve(benchmark::State& state, const char* jobvr) {
  const int n = static_cast<int>(state.range(0));
  const int ldim = leading_dimension(n);
  const std::vector<double> original = seeded_matrix(n);
  std::vector<double> a(original.size()), vr(original.size());
  std::vector<double> wr(static_cast<std::size_t>(n)), wi(wr.size());
  double vl = 0.0;
  const int one = 1;
  int info = 0;
  int lwork = -1;
  double query = 0.0;
  a = original;
  dgeev_("N", jobvr, &n, a.data(), &ldim, wr.data(), wi.data(), &vl, &one,
         vr.data(), &ldim, &query, &lwork, &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  for (auto _ : state) {
    a = original;
    dgeev_("N", jobvr, &n, a.data(), &ldim, wr.data(), wi.data(), &vl, &one,
           vr.data(), &ldim, work.data(), &lwork, &info);
    benchmark::DoNotOptimize(info);
    benchmark::ClobberMemory();
  }
  if (info != 0) state.SkipWithError("dgeev failed");
}

void RgVectors(benchmark::State& state) { rg_solve(state, 1); }
void RgValues(benchmark::State& state) { rg_solve(state, 0); }
void DgeevVectors(benchmark::State& state) { lapack_solve(state, "V"); }
void DgeevValues(benchmark::State& state) { lapack_solve(state, "N"); }

void orders(benchmark::internal::Benchmark* b) {
  for (int n : {2, 5, 10, 20, 30, 60, 100, 200}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(RgVectors)->Apply(orders);
BENCHMARK(DgeevVectors)->Apply(orders);
BENCHMARK(RgValues)->Apply(orders);
BENCHMARK(DgeevValues)->Apply(orders);

// Console output as usual, and the times kept for the ratio table.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)][std::stoi(name.substr(slash + 1))] =
          run.GetAdjustedRealTime();
    }
  }

  void print_ratios() {
    std::printf("\n%6s %22s %22s\n", "n", "rg/dgeev (vectors)", "rg/dgeev (values)");
    for (const auto& [n, t] : times_["RgVectors"]) {
      const auto ratio = [this, n = n](const char* ours, const char* theirs) {
        const auto o = times_[ours].find(n);
        const auto l = times_[theirs].find(n);
        if (o == times_[ours].end() || l == times_[theirs].end()) return -1.0;
        return o->second / l->second;
      };
      (void)t;
      std::printf("%6d %22.3f %22.3f\n", n, ratio("RgVectors", "DgeevVectors"),
                  ratio("RgValues", "DgeevValues"));
    }
  }

 private:
  std::map<std::string, std::map<int, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
