# Entry points for people and CI. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
FUZZ_SECONDS ?= 60

.PHONY: all deps deps-test deps-package deps-windows build test test-asan test-tsan windows \
	test-windows windows64 test-windows64 sdk-windows bench bench-smoke fuzz fuzz-ci demo demo-windows \
	format install package clean

all: build

# The Debian packages of a list file (one a line, # comments), installed when
# missing: deps.txt builds the library and tools (all `make demo` needs),
# deps-test.txt adds what only the tests, sanitizers, benchmarks and fuzzers
# need, deps-package.txt what `make package` needs. A service among them
# (nginx: the tests run their own) is neither started nor enabled: a
# policy-rc.d that refuses every start stands during apt-get (unless the
# system has one already), and a newly installed nginx is disabled.
define kiv_install_missing
	@missing=$$(grep -v '^\s*#' $(1) | grep -v '^\s*$$' | while read p; do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q 'ok installed' || echo "$$p"; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing Debian packages ($(1)):" $$missing; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  if [ ! -e /usr/sbin/policy-rc.d ]; then \
	    printf '#!/bin/sh\n# make deps: no service starts while packages install\nexit 101\n' | \
	      $$SUDO tee /usr/sbin/policy-rc.d >/dev/null && $$SUDO chmod 755 /usr/sbin/policy-rc.d; \
	    trap '$$SUDO rm -f /usr/sbin/policy-rc.d' EXIT; fi; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; rc=$$?; \
	  if echo " $$missing " | grep -q ' nginx ' && [ -d /run/systemd/system ]; then \
	    $$SUDO systemctl disable --now --quiet nginx.service || true; fi; \
	  exit $$rc; \
	fi
endef

deps:
	$(call kiv_install_missing,deps.txt)

deps-test: deps
	$(call kiv_install_missing,deps-test.txt)

deps-package: deps
	$(call kiv_install_missing,deps-package.txt)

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

$(BUILD)/release/build.ninja: | deps-test
	cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

build: deps-test $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)

test: build
	cd $(BUILD)/release && ctest -j $(JOBS) --output-on-failure

debug: deps-test
	cmake -S . -B $(BUILD)/debug $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)/debug -j $(JOBS)

test-asan: deps-test
	cmake -S . -B $(BUILD)/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_SANITIZE=address
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 KIV_SANITIZED=1 \
	  ctest -j $(JOBS) --output-on-failure

test-tsan: deps-test
	cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_SANITIZE=thread
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 KIV_SANITIZED=1 \
	  ctest -j $(JOBS) --output-on-failure

# The suites of build folder $(1) under Wine through ctest, in a fresh prefix
# of architecture $(2) (win32, win64) in a temporary folder, removed after.
define kiv_wine_suites
	@set -e; wp=$$(mktemp -d -t kiv-$(2)-XXXXXX); \
	trap 'WINEPREFIX=$$wp wineserver -k 2>/dev/null || true; rm -rf "$$wp"' EXIT; \
	export WINEPREFIX=$$wp WINEARCH=$(2) WINEDEBUG=-all LC_ALL=zh_CN.UTF-8; \
	echo "Wine prefix $$wp ($(2))"; \
	wineboot -i >/dev/null 2>&1; wineserver -w; \
	cd $(1) && ctest -j $(JOBS) --output-on-failure
endef

# KivChannelListGet.dll (32-bit PE), kivlist.exe and the test suites, cross-built
# with MinGW-w64 (i686, posix threads).
$(BUILD)/windows/build.ninja: | deps-test deps-windows
	cmake -S . -B $(BUILD)/windows $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake

windows: deps-test deps-windows $(BUILD)/windows/build.ninja
	cmake --build $(BUILD)/windows -j $(JOBS)

# The suites under Wine through ctest: one fresh 32-bit prefix per run in a
# temporary folder, the ANSI code page 936 (the code-page tests also run with
# 1252 and 950), Wine's own diagnostics off.
test-windows: windows build
	$(call kiv_wine_suites,$(BUILD)/windows,win32)

# The same sources as a 64-bit DLL (MinGW-w64 x86-64, posix threads), with its
# stand-ins, tools and suites.
$(BUILD)/windows64/build.ninja: | deps-test deps-windows
	cmake -S . -B $(BUILD)/windows64 $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake

windows64: deps-test deps-windows $(BUILD)/windows64/build.ninja
	cmake --build $(BUILD)/windows64 -j $(JOBS)

# The 64-bit suites under Wine in a fresh 64-bit prefix of their own (the
# 64-bit registry view, the win64 type library key), code page 936.
test-windows64: windows64 build
	$(call kiv_wine_suites,$(BUILD)/windows64,win64)

# The SDK for host developers, one zip per width:
# $(BUILD)/sdk/KivChannelListGet-<version>-win32.zip and -win64.zip.
sdk-windows: windows windows64
	cmake --build $(BUILD)/windows --target kiv_sdk
	cmake --build $(BUILD)/windows64 --target kiv_sdk
	@mkdir -p $(BUILD)/sdk && cp $(BUILD)/windows/KivChannelListGet-*-win32.zip \
	  $(BUILD)/windows64/KivChannelListGet-*-win64.zip $(BUILD)/sdk/ && ls -l $(BUILD)/sdk/*.zip

bench: deps-test
	cmake -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@set -e; for b in $(BUILD)/bench/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_counters_tabular=true; done

# CI: the end-to-end benchmark once at 1,000 channels; checks that every
# pipeline runs and publishes, judges no timing.
bench-smoke: deps-test
	cmake -S . -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS) --target bench_pipeline
	$(BUILD)/bench/bench/bench_pipeline --smoke

$(BUILD)/fuzz/build.ninja: | deps-test
	cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_FUZZ=ON

# Runs every fuzz target for FUZZ_SECONDS each, starting from its seed corpus.
fuzz: deps-test $(BUILD)/fuzz/build.ninja
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@set -e; for f in $(BUILD)/fuzz/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p $(BUILD)/fuzz/corpus/$$name; \
	  seeds=fuzz/corpus/$${name#fuzz_}; [ -d "$$seeds" ] || seeds=; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=20 \
	    $(BUILD)/fuzz/corpus/$$name $$seeds; done

# The demo builds the library and the tools only (no tests), in a tree of its
# own, so it needs nothing beyond deps.txt.
$(BUILD)/demo/build.ninja: | deps
	cmake -S . -B $(BUILD)/demo $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF

demo: deps $(BUILD)/demo/build.ninja
	cmake --build $(BUILD)/demo -j $(JOBS)
	@./tools/demo.sh $(BUILD)/demo

# kivhost.exe --demo under Wine, in a temporary prefix of its own.
demo-windows: windows
	@./tools/demo_windows.sh $(BUILD)/windows

format:
	@files=$$(git ls-files '*.cpp' '*.h' '*.cc'); clang-format -i $$files; echo "formatted" $$(echo $$files | wc -w) "files"

install: build
	cmake --install $(BUILD)/release

# The Debian packages (debian/), built as Debian builds them: dpkg-buildpackage
# on a copy of the tree (its results land beside the copy, in
# $(BUILD)/package), then lintian on every package (an error or a warning
# fails) and the packages' own test (e2e/package_test.py: their contents,
# unpacked, and hosts built against them).
package: deps-package
	@set -e; rm -rf $(BUILD)/package; \
	version=$$(dpkg-parsechangelog -S Version | sed 's/-[^-]*$$//'); \
	src=$(BUILD)/package/kivchannellist-$$version; mkdir -p $$src; \
	tar -c --exclude=./build --exclude=./$(BUILD) --exclude=./.git --exclude='./obj-*' \
	  --exclude=./debian/.debhelper --exclude=./debian/tmp . | tar -x -C $$src; \
	(cd $$src && DEB_BUILD_OPTIONS="parallel=$(JOBS)" dpkg-buildpackage -b -uc -us); \
	ls -1 $(BUILD)/package/*.deb; \
	echo "=== lintian"; lintian --fail-on error,warning --display-info $(BUILD)/package/*.deb; \
	echo "=== the packages' test"; python3 e2e/package_test.py $(BUILD)/package

clean:
	rm -rf $(BUILD)
