# Zembra: the few commands a user and CI need. Everything goes through the
# CMake presets; PRESET=asan or PRESET=release picks another build.
PRESET ?= dev
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

.PHONY: all deps configure build test sanitize screenshots run bench fuzz clean

# Tests that also run under the address and undefined-behaviour sanitizers on
# every `make test`: the ones that feed damaged or hostile input to loaders,
# parsers and C interfaces. Only their programs are built in build/asan.
# The fuzz corpora are replayed there too (fuzz_replay_<harness>, see fuzz/).
FUZZ_HARNESSES   := profile registry numbers grammar_image grammarc engine_ini scope_demo scope_kavonet settings setups display datafile link_frames remote_commands link_client grammar_file board_config regsvr_args grammarc_dump kvpages_args
# Test programs run whole under the sanitizers, one a line.
SANITIZE_UNITS   := parserctl_test_core
SANITIZE_UNITS   += scopeapi_demo_tests
SANITIZE_UNITS   += engine_tests
SANITIZE_UNITS   += scopeapi_kavonet_tests
SANITIZE_UNITS   += kavonetctl_tests
SANITIZE_UNITS   += lang_import_mutation
SANITIZE_UNITS   += display_unit_tests
SANITIZE_UNITS   += lang_test_calculator_random
SANITIZE_UNITS   += panel_test_startup
SANITIZE_UNITS   += platform_test_link_frame
SANITIZE_UNITS   += platform_test_link_mutation
SANITIZE_UNITS   += platform_test_link_server
SANITIZE_UNITS   += platform_test_link_hub
SANITIZE_UNITS   += measure_unit
SANITIZE_UNITS   += panel_test_panels_channels
SANITIZE_UNITS   += panel_test_panels_trigger
SANITIZE_UNITS   += panel_test_panels_user_timebase
SANITIZE_UNITS   += lang_remote_random
SANITIZE_UNITS   += panel_test_wire
SANITIZE_UNITS   += platform_test_outside_files
SANITIZE_UNITS   += core_test_settings
SANITIZE_UNITS   += core_test_hardware_config
SANITIZE_UNITS   += lang_import_tests
SANITIZE_UNITS   += lang_remote_tests
SANITIZE_UNITS   += parserctl_test_control
SANITIZE_UNITS   += scopeapi_exports_tests
SANITIZE_TARGETS := $(SANITIZE_UNITS) $(addprefix fuzz_replay_,$(FUZZ_HARNESSES))
empty :=
space := $(empty) $(empty)
SANITIZE_TESTS   := ^(($(subst $(space),|,$(strip $(SANITIZE_UNITS))))\.|fuzz_replay_)

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@python3 scripts/check_layers.py --self-test && python3 scripts/check_layers.py
	@ctest --preset $(PRESET) -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize

sanitize: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS) --target $(SANITIZE_TARGETS)
	@ctest --preset asan -j $(JOBS) -R '$(SANITIZE_TESTS)'

# The tests on a virtual X server (label xvfb) alone, then the pictures they
# wrote this time; each test is reported skipped where no X server can start.
screenshots: build
	@touch $(BUILD)/.screenshots-start
	@ctest --preset $(PRESET) -j $(JOBS) -L xvfb
	@echo "Screenshots written in $(BUILD)/screenshots:"
	@find $(BUILD)/screenshots -name '*.png' -newer $(BUILD)/.screenshots-start 2>/dev/null | sort | sed 's/^/  /'

run: build
	@bash scripts/run.sh $(BUILD)

bench:
	@$(MAKE) --no-print-directory build PRESET=release
	@bash scripts/bench.sh build/release

# Each fuzz harness for FUZZ_SECONDS (default 60) over its corpus, built
# with clang and libFuzzer in build/fuzz (clang is installed when missing).
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

clean:
	rm -rf build

# Naming checks (.clang-tidy) over the dev build's compile database; reports
# only, changes nothing (the whole tree takes minutes). TIDY_FILES narrows it
# to the sources matching a regex, e.g. TIDY_FILES=platform/src/.
.PHONY: tidy
TIDY_FILES ?= ^$(CURDIR)/(?!build/).*\.cpp$$
tidy:
	@cmake --preset dev >/dev/null
	@run-clang-tidy -quiet -p build/dev -j $(JOBS) '$(TIDY_FILES)' 2>/dev/null \
		| sed -r 's/\x1b\[[0-9;]*m//g' | grep -E 'warning:|error:' | sort -u
