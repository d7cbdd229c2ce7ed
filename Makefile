# Front door to the CMake build. `make` builds, `make test` runs the suite,
# `make run` runs the tool's demo. Each preset has its own build folder under
# build/.

CMAKE ?= cmake
CTEST ?= ctest
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

.PHONY: all build test asan test-asan armhf test-armhf install run clean help

all: build

help:
	@echo "make build      configure and build (preset 'default', build/default)"
	@echo "make test       build and run the test suite"
	@echo "make test-asan  build and run the suite under AddressSanitizer + UBSan (build/asan)"
	@echo "make test-armhf cross-build for 32-bit ARM and run the suite under qemu-arm (build/armhf)"
	@echo "make install    build and install the library into PREFIX (default /usr/local)"
	@echo "make run        build and run 'kestrane demo'"
	@echo "make clean      remove build/"

build/%/build.ninja:
	$(CMAKE) --preset $* >/dev/null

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

clean:
	rm -rf build
