# Aurivo: the two everyday commands are `make run` and `make test`.
JOBS ?= $(shell nproc)
SRC := $(CURDIR)

.PHONY: all deps build run test tsan bench fuzz install uninstall screenshots clean

all: build

build:
	@bash tools/deps.sh build
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURIVO_BIN_DIR=$(SRC)/build/bin >/dev/null
	@cmake --build build/release -j $(JOBS)

# Starts a private sound server first when none is running (tools/run.sh).
run: build
	@bash tools/deps.sh run
	@bash tools/run.sh ./build/bin/aurivo $(ARGS)

# The desktop entry (with the orvel.aurivo URL scheme) and icon, per user.
install: build
	@./build/bin/aurivo --install-desktop

uninstall:
	@if [ -x build/bin/aurivo ]; then ./build/bin/aurivo --uninstall-desktop; \
	else echo "build the program first (make build)"; exit 1; fi

# The README's pictures: the window tests draw them offscreen.
screenshots: test
	@mkdir -p docs/screenshots && cp build/test/screenshots/*.png docs/screenshots/

test:
	@bash tools/deps.sh test
	@cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
		-DAURIVO_TESTS=ON -DAURIVO_SANITIZE=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	@cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 600

# The engine and window tests under ThreadSanitizer (not part of `make test`).
TSAN_TESTS ?= engine|window|tools
tsan:
	@bash tools/deps.sh test
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
		-DAURIVO_TESTS=ON -DAURIVO_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@cd build/tsan && TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$(SRC)/tests/tsan.supp" \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -L "$(TSAN_TESTS)"

bench:
	@bash tools/deps.sh bench
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURIVO_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bin/*_bench; do echo "== $$b"; $$b; done
	@for s in bench/*.sh; do [ -f "$$s" ] && bash "$$s" build/bench/bin; done

# FUZZ_SECONDS per target; corpora are made by tests/fuzz/make-seeds.sh.
FUZZ_SECONDS ?= 60
fuzz:
	@bash tools/deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
		-DAURIVO_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@bash tests/fuzz/make-seeds.sh build/fuzz/seeds
	@for f in build/fuzz/bin/fuzz_*; do name=$$(basename $$f); mkdir -p build/fuzz/corpus/$$name; \
		echo "== $$name"; $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		build/fuzz/corpus/$$name build/fuzz/seeds/$$name || exit 1; done

clean:
	rm -rf build
