# Front door of the build. `make` builds the target images and the host tests,
# `make run` boots the system in QEMU, `make test` runs every test through ctest,
# `make bench` boots the IPC benchmark and prints its figures, `make fuzz` runs the
# system-call fuzzer for FUZZ_OPS operations (1,000,000) with FUZZ_SEED (a fresh one).
BUILD   ?= build
JOBS    ?= $(shell nproc)
QEMU    ?= qemu-system-arm
QEMU_ARGS = -M mcimx6ul-evk -m 512M -nographic

.PHONY: all deps target host run test bench fuzz clean

all: target host

deps:
	@tools/install-deps

$(BUILD)/target/build.ninja $(BUILD)/target/Makefile: | deps
	cmake -S . -B $(BUILD)/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release

$(BUILD)/host/Makefile: | deps
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug -DKESTAL_TARGET_DIR=$(abspath $(BUILD)/target)

target: deps $(BUILD)/target/Makefile
	cmake --build $(BUILD)/target -j $(JOBS)

host: deps $(BUILD)/host/Makefile
	cmake --build $(BUILD)/host -j $(JOBS)

run: all
	@echo "(Ctrl-a x leaves QEMU)"
	$(QEMU) $(QEMU_ARGS) -kernel $(BUILD)/target/image.bin

test: all
	ctest --test-dir $(BUILD)/host --output-on-failure -j $(JOBS)

bench: target
	python3 tools/bench.py $(BUILD)/target/bench.bin

fuzz: target
	python3 tests/system/fuzz_run.py $(BUILD)/target "$(FUZZ_OPS)" "$(FUZZ_SEED)"

clean:
	rm -rf $(BUILD)
