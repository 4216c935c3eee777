# Thin driver over CMake. The two commands of the README:
#   make demo   builds the programs alone and runs the full cycle on the
#               sample network
#   make test   builds everything and runs every test
# Each target first checks what it needs from the machine (tools/deps.sh):
# as root it installs the missing Debian packages, otherwise it prints the
# apt-get line to run and stops.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test test-sanitize test-threads demo bench deb clean

all: build

build:
	sh tools/deps.sh test
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)
	@[ -d ../shared/samples ] || echo "Note: ../shared/samples is absent (a plain clone): the tests on the real samples were skipped (listed above as \"Skipped\")."

test-sanitize:
	sh tools/deps.sh test
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The tests of the collectors' reading threads under ThreadSanitizer.
test-threads:
	sh tools/deps.sh test
	cmake --preset threads
	cmake --build --preset threads -j $(JOBS) --target collect_tests inbound_tests em_collect em_inbound
	ctest --preset threads -j $(JOBS)

demo:
	sh tools/deps.sh demo
	cmake --preset demo
	cmake --build --preset demo -j $(JOBS)
	sh examples/demo.sh build-demo/bin

bench: build
	sh bench/run.sh build

# echomap_<version>_<arch>.deb in build-package/, checked by lintian.
deb:
	sh tools/deps.sh deb
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cd build-package && cpack -G DEB
	lintian --fail-on error build-package/echomap_*.deb
	@ls build-package/echomap_*.deb

clean:
	rm -rf build build-demo build-sanitize build-threads build-package
