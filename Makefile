# Thin driver over CMake. The two commands of the README:
#   make demo   builds everything and runs the full cycle on the sample network
#   make test   builds and runs every test
JOBS ?= $(shell nproc)

.PHONY: all build test test-sanitize demo bench clean

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

test-sanitize:
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

demo: build
	sh examples/demo.sh build/bin

bench: build
	sh bench/run.sh build

clean:
	rm -rf build build-sanitize
