# make run: install what is missing, build (release) and play on the demo data tree.
# make test: install what is missing, build with the sanitizers and run every test.
BUILD_RELEASE := build/release
BUILD_TEST := build/asan
JOBS ?= $(shell nproc)

.PHONY: run test deps build-release build-test bench clean

deps:
	@bash tools/install-deps.sh

build-release: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

run: build-release
	cd demo && ../$(BUILD_RELEASE)/app/kelvane $(ARGS)

build-test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build-test
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=ON
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build
