# Entry points for people and CI. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
FUZZ_SECONDS ?= 60

.PHONY: all deps deps-windows build test test-asan test-tsan windows test-windows bench bench-smoke \
	fuzz fuzz-ci demo demo-windows format install package clean windows64 test-windows64 sdk-windows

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

# The Windows build's packages; Wine's 32-bit part needs the i386 architecture,
# which is added (with an apt-get update) only when it is missing.
deps-windows:
	@SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	missing=$$(grep -v '^\s*#' deps-windows.txt | grep -v '^\s*$$' | while read p; do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q 'ok installed' || echo "$$p"; done); \
	if [ -n "$$missing" ]; then \
	  updated=; \
	  if ! dpkg --print-foreign-architectures | grep -qx i386; then \
	    echo "Adding the i386 architecture for wine32"; \
	    $$SUDO dpkg --add-architecture i386 && $$SUDO apt-get update -qq && updated=1; \
	  fi; \
	  echo "Installing missing Debian packages:" $$missing; \
	  { [ -n "$$updated" ] || $$SUDO apt-get update -qq; } && \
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

# KivChannelListGet.dll (32-bit PE), kivlist.exe and the test suites, cross-built
# with MinGW-w64 (i686, posix threads).
$(BUILD)/windows/build.ninja: | deps deps-windows
	cmake -S . -B $(BUILD)/windows $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake

windows: deps deps-windows $(BUILD)/windows/build.ninja
	cmake --build $(BUILD)/windows -j $(JOBS)

# The suites under Wine through ctest: one fresh 32-bit prefix per run in a
# temporary folder, the ANSI code page 936 (the code-page tests also run with
# 1252 and 950), Wine's own diagnostics off.
test-windows: windows build
	@set -e; wp=$$(mktemp -d -t kiv-wine-XXXXXX); \
	trap 'WINEPREFIX=$$wp wineserver -k 2>/dev/null || true; rm -rf "$$wp"' EXIT; \
	export WINEPREFIX=$$wp WINEARCH=win32 WINEDEBUG=-all LC_ALL=zh_CN.UTF-8; \
	echo "Wine prefix $$wp"; \
	wineboot -i >/dev/null 2>&1; wineserver -w; \
	cd $(BUILD)/windows && ctest -j $(JOBS) --output-on-failure

# The same sources as a 64-bit DLL (MinGW-w64 x86-64, posix threads), with its
# stand-ins, tools and suites.
$(BUILD)/windows64/build.ninja: | deps deps-windows
	cmake -S . -B $(BUILD)/windows64 $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake

windows64: deps deps-windows $(BUILD)/windows64/build.ninja
	cmake --build $(BUILD)/windows64 -j $(JOBS)

# The 64-bit suites under Wine in a fresh 64-bit prefix of their own (the
# 64-bit registry view, the win64 type library key), code page 936.
test-windows64: windows64 build
	@set -e; wp=$$(mktemp -d -t kiv-wine64-XXXXXX); \
	trap 'WINEPREFIX=$$wp wineserver -k 2>/dev/null || true; rm -rf "$$wp"' EXIT; \
	export WINEPREFIX=$$wp WINEARCH=win64 WINEDEBUG=-all LC_ALL=zh_CN.UTF-8; \
	echo "Wine prefix $$wp (win64)"; \
	wineboot -i >/dev/null 2>&1; wineserver -w; \
	cd $(BUILD)/windows64 && ctest -j $(JOBS) --output-on-failure

# The SDK for host developers, one zip per width:
# $(BUILD)/sdk/KivChannelListGet-<version>-win32.zip and -win64.zip.
sdk-windows: windows windows64
	cmake --build $(BUILD)/windows --target kiv_sdk
	cmake --build $(BUILD)/windows64 --target kiv_sdk
	@mkdir -p $(BUILD)/sdk && cp $(BUILD)/windows/KivChannelListGet-*-win32.zip \
	  $(BUILD)/windows64/KivChannelListGet-*-win64.zip $(BUILD)/sdk/ && ls -l $(BUILD)/sdk/*.zip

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

# kivhost.exe --demo under Wine, in a temporary prefix of its own.
demo-windows: windows
	@./tools/demo_windows.sh $(BUILD)/windows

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
