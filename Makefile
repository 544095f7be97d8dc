# make run: install what is missing, build (release) and play on the demo data tree.
# make test: install what is missing, build with the sanitizers and run every test (clang_check among
# them: the clang compile of `make fuzz`, checked without building it).
# make soak: 10,000 frames of consecutive races under the sanitizers (make test runs 2,500).
# make demo: rebuild the demo tree's generated files into a temporary folder and compare.
# make playtest: races in one sitting and places over five seeds, driven by a route-following script.
# make autopilot: the demo's autopilot in three-lap races on each level with every shop engine, with
# and without the nitro, at 60, 30, 20 and uneven frames a second over three seeds (144 races), with
# each race's longest time off the road, its share off the road, respawns and place printed.
# make opponent-laps: the opponents' mean laps on each level over three laps at 30, 20, 15 and 10
# frames a second and with a hitch, each within 5 % of those at 60 (make test: two laps at 10).
# make hostile: the demo flows with every demo file in turn emptied, cut in half and garbled.
# make fuzz: build the libFuzzer targets with clang and run each for FUZZ_SECONDS on its corpus.
BUILD_RELEASE := build/release
BUILD_TEST := build/asan
BUILD_FUZZ := build/fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: run test soak playtest autopilot opponent-laps deps build-release build-test bench fuzz demo hostile clean

deps:
	@bash tools/install-deps.sh

build-release: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

run: build-release
	cd demo && ../$(BUILD_RELEASE)/app/kelvane $(ARGS)

build-test: deps
	# Line tables are all the sanitizers' reports need; full debug information costs a fifth of the
	# build on a two-core machine.
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build-test
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

soak: build-test
	cd $(BUILD_TEST) && KELVANE_SOAK_FRAMES=10000 \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -V -R '^test_app_soak$$'

playtest: build-test
	cd $(BUILD_TEST) && KELVANE_PLAYTEST_LONG=1 \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -V --timeout 7200 -R '^test_app_playtest$$'

opponent-laps: build-test
	cd $(BUILD_TEST) && KELVANE_OPPONENT_LAPS_LONG=1 \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -V --timeout 7200 -R '^test_app_opponent_laps$$'

# The races run in JOBS shards side by side; each shard's output is in
# build/asan/tests/App/autopilot-<n>.log.
autopilot: build-test
	@cd $(BUILD_TEST)/tests/App && export KELVANE_HEADLESS=1 KELVANE_AUTOPILOT_LONG=1 \
	  KELVANE_TEST_SOURCE_DIR=$(CURDIR) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  GTEST_TOTAL_SHARDS=$(JOBS); pids=""; \
	for shard in $$(seq 0 $$(($(JOBS) - 1))); do \
	  GTEST_SHARD_INDEX=$$shard ./test_app_autopilot --gtest_filter='*AutopilotEveryCase*' \
	    > autopilot-$$shard.log 2>&1 & pids="$$pids $$!"; \
	done; failed=0; for pid in $$pids; do wait $$pid || failed=1; done; \
	grep -h '^level\|^\[  FAILED  \] Level\|^\[  PASSED' autopilot-*.log | sort; exit $$failed

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF -DKELVANE_BENCH=ON
	cmake --build build/bench -j $(JOBS)

# make hostile: every demo file x three mutations (HOSTILE_SEED picks the garbling), in JOBS shards;
# each shard's output is in build/asan/tests/App/hostile-<n>.log.
HOSTILE_SEED ?= 1
hostile: build-test
	@cd $(BUILD_TEST)/tests/App && export KELVANE_HEADLESS=1 KELVANE_HOSTILE_SEED=$(HOSTILE_SEED) \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  GTEST_TOTAL_SHARDS=$(JOBS); pids=""; \
	for shard in $$(seq 0 $$(($(JOBS) - 1))); do \
	  GTEST_SHARD_INDEX=$$shard ./test_hostile --gtest_also_run_disabled_tests \
	    --gtest_filter='DISABLED_EveryFile/*:HostileData.*' > hostile-$$shard.log 2>&1 & pids="$$pids $$!"; \
	done; failed=0; for pid in $$pids; do wait $$pid || failed=1; done; \
	grep -h '^\[  PASSED\|^\[  FAILED  \] DIS' hostile-*.log; exit $$failed

# New inputs go to build/fuzz/corpus/<target>; the checked-in seeds are only read.
fuzz: deps
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target kelvane_fuzzers
	@for fuzzer in $(BUILD_FUZZ)/tests/fuzz/fuzz_*; do \
	  name=$${fuzzer##*/fuzz_}; mkdir -p $(BUILD_FUZZ)/corpus/$$name; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  dict=""; if [ -f tests/fuzz/$$name.dict ]; then dict="-dict=tests/fuzz/$$name.dict"; fi; \
	  $$fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(BUILD_FUZZ)/ \
	    $$dict $(BUILD_FUZZ)/corpus/$$name tests/fuzz/corpus/$$name || exit 1; \
	done

# make demo: rebuild every generated demo file from its source into DEMO_OUT and compare with demo/.
DEMO_OUT ?= build/demo-tree
demo: build-release
	rm -rf $(DEMO_OUT)
	sh tools/demo/make-demo.sh $(BUILD_RELEASE)/tools $(CURDIR) $(DEMO_OUT)
	diff -r demo $(DEMO_OUT) && echo "demo/ reproduced in $(DEMO_OUT)"

clean:
	rm -rf build
