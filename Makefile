# Entry points for people and CI. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
FUZZ_SECONDS ?= 60

.PHONY: all deps build test test-asan test-tsan bench bench-smoke fuzz fuzz-ci demo format install package clean

all: build

deps:
	@missing=$$(grep -v '^\s*#' deps.txt | grep -v '^\s*$$' | while read p; do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q 'ok installed' || echo "$$p"; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing Debian packages:" $$missing; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

$(BUILD)/release/build.ninja: | deps
	cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)

test: build
	cd $(BUILD)/release && ctest -j $(JOBS) --output-on-failure

debug: deps
	cmake -S . -B $(BUILD)/debug $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)/debug -j $(JOBS)

test-asan: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_SANITIZE=address
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 KIV_SANITIZED=1 \
	  ctest -j $(JOBS) --output-on-failure

test-tsan: deps
	cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_SANITIZE=thread
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 KIV_SANITIZED=1 \
	  ctest -j $(JOBS) --output-on-failure

bench: deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@set -e; for b in $(BUILD)/bench/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_counters_tabular=true; done

# CI: the end-to-end benchmark once at 1,000 channels; checks that every
# pipeline runs and publishes, judges no timing.
bench-smoke: deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS) --target bench_pipeline
	$(BUILD)/bench/bench/bench_pipeline --smoke

$(BUILD)/fuzz/build.ninja: | deps
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_FUZZ=ON

# Runs every fuzz target for FUZZ_SECONDS each, starting from its seed corpus.
fuzz: deps $(BUILD)/fuzz/build.ninja
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@set -e; for f in $(BUILD)/fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p $(BUILD)/fuzz/corpus/$$name; \
	  seeds=fuzz/corpus/$${name#fuzz_}; [ -d "$$seeds" ] || seeds=; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=20 \
	    $(BUILD)/fuzz/corpus/$$name $$seeds; done

demo: build
	@./tools/demo.sh $(BUILD)/release

format:
	@files=$$(git ls-files '*.cpp' '*.h' '*.cc'); clang-format -i $$files; echo "formatted" $$(echo $$files | wc -w) "files"

install: build
	cmake --install $(BUILD)/release

# A Debian package (CPack) of a build installed under /usr.
package: deps
	cmake -S . -B $(BUILD)/package $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DKIV_BUILD_TESTS=OFF
	cmake --build $(BUILD)/package -j $(JOBS)
	cd $(BUILD)/package && cpack -G DEB
	@ls -1 $(BUILD)/package/*.deb

clean:
	rm -rf $(BUILD)
