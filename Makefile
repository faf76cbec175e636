# Front door of the build. `make` builds the target images and the host tests,
# `make run` builds the boot image and boots it in QEMU, `make test` runs every test
# through ctest (the host unit tests a second time under the sanitizers), `make bench`
# boots the benchmark images and prints their figures, `make fuzz` runs the
# system-call fuzzer for FUZZ_OPS operations (1,000,000) with FUZZ_SEED (a fresh one).
BUILD   ?= build
JOBS    ?= $(shell nproc)
QEMU    ?= qemu-system-arm
# The board's RAM for `make run` (the loader says so when it is too small for the image).
RAM     ?= 512M
QEMU_ARGS = -M mcimx6ul-evk -m $(RAM) -nographic

# Short output: the build's progress, warnings and errors. Configuring shows only its
# warnings and errors (on stderr), and make leaves out its directory lines.
CONFIGURE = cmake >/dev/null
BUILD_IN  = cmake --build
QUIET     = -- --no-print-directory

.PHONY: all deps target image host sanitized run test bench fuzz clean

all: target host

# Debian packages, then the sources of the libraries our CMake builds (cached in the
# build folder).
deps:
	@tools/install-deps
	@python3 tools/fetch-source $(BUILD)/deps

$(BUILD)/target/Makefile: | deps
	@$(CONFIGURE) -S . -B $(BUILD)/target -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=Release -DKESTAL_DEPS_DIR=$(abspath $(BUILD))/deps

$(BUILD)/host/Makefile: | deps
	@$(CONFIGURE) -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug -DKESTAL_TARGET_DIR=$(abspath $(BUILD)/target) -DKESTAL_DEPS_DIR=$(abspath $(BUILD))/deps

# The same host unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
$(BUILD)/host-sanitized/Makefile: | deps
	@$(CONFIGURE) -S . -B $(BUILD)/host-sanitized -DCMAKE_BUILD_TYPE=Debug -DKESTAL_SANITIZE=ON -DKESTAL_DEPS_DIR=$(abspath $(BUILD))/deps

target: deps $(BUILD)/target/Makefile
	@$(BUILD_IN) $(BUILD)/target -j $(JOBS) $(QUIET)

# Only what `make run` boots: the loader, the kernel, the root pager and their image.
image: deps $(BUILD)/target/Makefile
	@$(BUILD_IN) $(BUILD)/target -j $(JOBS) --target boot_image_image $(QUIET)

host: deps $(BUILD)/host/Makefile
	@$(BUILD_IN) $(BUILD)/host -j $(JOBS) $(QUIET)

sanitized: deps $(BUILD)/host-sanitized/Makefile
	@$(BUILD_IN) $(BUILD)/host-sanitized -j $(JOBS) $(QUIET)

run: image
	@echo "(Ctrl-a x leaves QEMU)"
	@$(QEMU) $(QEMU_ARGS) -kernel $(BUILD)/target/image.bin

test: all sanitized
	@ctest --test-dir $(BUILD)/host --output-on-failure -j $(JOBS)
	@ctest --test-dir $(BUILD)/host-sanitized --output-on-failure -j $(JOBS)

bench: target
	python3 tools/bench.py $(BUILD)/target/bench.bin

fuzz: target
	python3 tests/system/fuzz_run.py $(BUILD)/target "$(FUZZ_OPS)" "$(FUZZ_SEED)"

clean:
	rm -rf $(BUILD)
