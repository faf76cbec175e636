# Front door of the build. `make` builds the target images and the host tests,
# `make run` boots the system in QEMU, `make test` runs every test through ctest,
# `make bench` boots the IPC benchmark and prints its figures.
BUILD   ?= build
JOBS    ?= $(shell nproc)
QEMU    ?= qemu-system-arm
QEMU_ARGS = -M mcimx6ul-evk -m 512M -nographic

.PHONY: all deps target host run test bench clean

all: target host

deps:
	@BUILD=$(BUILD) tools/install-deps

$(BUILD)/target/build.ninja $(BUILD)/target/Makefile: | deps
	cmake -S . -B $(BUILD)/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release -DKESTAL_DEPS_DIR=$(abspath $(BUILD))/deps

$(BUILD)/host/Makefile: | deps
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug -DKESTAL_TARGET_DIR=$(abspath $(BUILD)/target) -DKESTAL_DEPS_DIR=$(abspath $(BUILD))/deps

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

clean:
	rm -rf $(BUILD)
