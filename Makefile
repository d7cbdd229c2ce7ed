# Front door to the CMake build. `make` builds, `make test` runs the suite,
# `make run` runs the tool's demo. Each preset has its own build folder under
# build/.

CMAKE ?= cmake
CTEST ?= ctest
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

.PHONY: all build test asan test-asan armhf test-armhf install run clean help bench bench-build bench-plot bench-smoke lint format plot-sample

all: build

help:
	@echo "make build      configure and build (preset 'default', build/default)"
	@echo "make test       build and run the test suite"
	@echo "make test-asan  build and run the suite under AddressSanitizer + UBSan (build/asan)"
	@echo "make test-armhf cross-build for 32-bit ARM and run the suite under qemu-arm (build/armhf)"
	@echo "make install    build and install the library into PREFIX (default /usr/local)"
	@echo "make run        build and run 'kestrane demo'"
	@echo "make fuzz       build the fuzz targets (clang, build/fuzz) and run each for FUZZ_SECONDS (60)"
	@echo "make test-tsan  build and run the logging tests and the player scenario under ThreadSanitizer (build/tsan)"
	@echo "make test-valgrind run the GoogleTest executables of build/default under valgrind memcheck"
	@echo "make test-oom   run the tool with its N-th allocation failing, for every N (build/default)"
	@echo "make bench      build the benchmarks (-O2, build/bench-build), run them against the peers,"
	@echo "                play a long file against ffmpeg (made once in build/bench-build/bench/media),"
	@echo "                clean SubRip files of 1 to 100 MiB against sed -E and python3 (made there too),"
	@echo "                keep the raw JSON in build/bench/, print the tables and goals, draw SVG plots"
	@echo "make bench-plot the tables and SVG plots of the last run (runs make bench if there is none)"
	@echo "make bench-smoke run each benchmark program about once (a check that they still work)"
	@echo "make plot-sample draw the buffers of 'kestrane play' on the sample and a 150 Mbit/s file (docs/)"
	@echo "make lint       clang-format, shellcheck, pyflakes and clang-tidy over the sources (what CI checks)"
	@echo "make format     apply clang-format to the project's C and C++ sources"
	@echo "make clean      remove build/"

# A build folder is configured again when the presets change, so that a
# setting added there reaches folders made before it.
build/%/build.ninja: CMakePresets.json
	$(CMAKE) --preset $* >/dev/null
	@touch $@

build: build/default/build.ninja
	$(CMAKE) --build --preset default -j $(JOBS)

test: build
	$(CTEST) --preset default -j $(JOBS)

asan: build/asan/build.ninja
	$(CMAKE) --build --preset asan -j $(JOBS)

test-asan: asan
	$(CTEST) --preset asan -j $(JOBS)

armhf: build/armhf/build.ninja
	$(CMAKE) --build --preset armhf -j $(JOBS)

test-armhf: armhf
	$(CTEST) --preset armhf -j $(JOBS)

install: build
	$(CMAKE) --install build/default --prefix $(PREFIX)

run: build
	./build/default/tools/kestrane/kestrane demo

# Reliability runs: the fuzz targets (clang, build/fuzz), the logging tests
# and the player scenario under ThreadSanitizer (build/tsan), valgrind
# memcheck over the GoogleTest executables of build/default, and the tool
# under allocation failure (build/default).
.PHONY: fuzz fuzz-build tsan test-tsan test-valgrind test-oom
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_subtitle fuzz_subtitle_long fuzz_file_info fuzz_queue fuzz_log fuzz_realloc \
	fuzz_subtitle_file fuzz_packet_cues fuzz_mp4_edits fuzz_matroska_edits
VALGRIND ?= valgrind
# Fair scheduling: without it a thread that waits by yielding can starve the
# one it waits for, and a test takes minutes.
VALGRIND_FLAGS ?= --fair-sched=yes --error-exitcode=1 --suppressions=$(CURDIR)/tests/valgrind.supp --leak-check=full \
	--show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --track-origins=yes --quiet

fuzz-build: build/fuzz/build.ninja
	$(CMAKE) --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	sh fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

tsan: build/tsan/build.ninja
	$(CMAKE) --build --preset tsan -j $(JOBS)

# TSAN_SECONDS: how long the player scenario goes on, in rounds (the test's
# own timeout is 300 s; run build/tsan/tests/test_player_scenario with it
# set for longer).
TSAN_SECONDS ?= 20
test-tsan: tsan
	TSAN_SECONDS=$(TSAN_SECONDS) $(CTEST) --preset tsan -j $(JOBS)

# The tool with its N-th allocation failing, for every N of every case of
# tests/oom/oom_sweep.sh, JOBS runs at a time (the ctests tool_oom and
# tool_oom_media sample the N of the cases on a media file instead).
OOM_MEDIA = build/default/tests/oom/short.mkv
test-oom: build
	sh tests/oom/oom_sweep.sh --every --jobs $(JOBS) build/default/tools/kestrane/kestrane \
	  build/default/tests/oom/libkestrane_oom_shim.so tests/data/subtitles $(OOM_MEDIA)

# Every test named test_* is a GoogleTest executable; each runs under
# valgrind (TZ=UTC, as ctest runs them), JOBS at a time, its output kept in
# build/default/valgrind/ and shown when it fails.
test-valgrind: build
	@mkdir -p build/default/valgrind
	@cd build/default && $(CTEST) -N -R '^test_' | sed -n 's/^ *Test *#[0-9]*: *//p' | \
	xargs -P $(JOBS) -I{} sh -c 'if TZ=UTC $(VALGRIND) $(VALGRIND_FLAGS) $$(find tests -type f -name {} -perm -u+x) --gtest_brief=1 \
	    >valgrind/{}.log 2>&1; then echo "valgrind: {} clean"; \
	  else echo "valgrind: {} FAILED" >&2; cat valgrind/{}.log >&2; exit 1; fi'

# Benchmarks never run in `make test`. /usr/bin/python3 is Debian's, which
# has python3-matplotlib.
PYTHON ?= /usr/bin/python3
BENCH_OUT ?= build/bench

# The bench preset builds in build/bench-build; build/bench keeps the results.
build/bench-build/build.ninja:
	$(CMAKE) --preset bench >/dev/null

bench-build: build/bench-build/build.ninja
	$(CMAKE) --build --preset bench -j $(JOBS)

# A family with a goal whose spread straddles its limit runs once more, into
# $(BENCH_OUT)/again, and the report shows both results; it also writes them
# into docs/benchmark-results.md.
bench: bench-build
	rm -rf $(BENCH_OUT)/again
	PYTHON=$(PYTHON) sh bench/run.sh build/bench-build $(BENCH_OUT)
	@again=$$($(PYTHON) bench/report.py $(BENCH_OUT) --unsteady); \
	if [ -n "$$again" ]; then \
	  echo "bench: unsteady goals in: $$again; running those once more" >&2; \
	  FAMILIES="$$again" PYTHON=$(PYTHON) sh bench/run.sh build/bench-build $(BENCH_OUT)/again; \
	fi
	$(PYTHON) bench/report.py $(BENCH_OUT) --plot

# Draws the plots of the last `make bench`, which it runs first if there is
# none.
bench-plot:
	@for f in search cleanup log queue/1 play subtitles; do [ -f $(BENCH_OUT)/$$f.json ] || { $(MAKE) bench; exit $$?; }; done
	$(PYTHON) bench/report.py $(BENCH_OUT) --plot

# The play's smoke run plays the tool's 20 s sample, not the long file.
bench-smoke: bench-build
	PYTHON=$(PYTHON) sh bench/run.sh build/bench-build $(BENCH_OUT) --smoke

# The pictures of docs/kestrane.md, drawn by scripts/plot_trace.py from the
# --trace and --json of `kestrane play`: the buffers of the sample, and those
# of the tests' 150 Mbit/s file fed unpaced and paced.
PLOT_DIR ?= build/default/plot-sample
KESTRANE_TOOL = ./build/default/tools/kestrane/kestrane
RATE_150 = build/default/tests/play/rate-150.mkv
plot-sample: build
	@mkdir -p $(PLOT_DIR) docs
	$(KESTRANE_TOOL) play --json --trace $(PLOT_DIR)/sample.csv build/default/tools/kestrane/sample.mkv \
	  >$(PLOT_DIR)/sample.json
	$(PYTHON) scripts/plot_trace.py $(PLOT_DIR)/sample.csv --report $(PLOT_DIR)/sample.json \
	  --title "kestrane play sample.mkv" -o docs/play-sample.svg
	$(KESTRANE_TOOL) play --no-pacing --json --trace $(PLOT_DIR)/unpaced.csv $(RATE_150) >$(PLOT_DIR)/unpaced.json
	$(PYTHON) scripts/plot_trace.py $(PLOT_DIR)/unpaced.csv --report $(PLOT_DIR)/unpaced.json --linear \
	  --title "kestrane play --no-pacing, a 150 Mbit/s file" -o docs/play-150-unpaced.svg
	$(KESTRANE_TOOL) play --json --trace $(PLOT_DIR)/paced.csv $(RATE_150) >$(PLOT_DIR)/paced.json
	$(PYTHON) scripts/plot_trace.py $(PLOT_DIR)/paced.csv --report $(PLOT_DIR)/paced.json --linear \
	  --title "kestrane play (paced), a 150 Mbit/s file" -o docs/play-150-paced.svg

lint:
	./scripts/lint

format:
	git ls-files --cached --others --exclude-standard -z -- '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf build
