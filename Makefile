# make demo   builds both add-ins in both widths and the test host, and shows them at work
# make test   builds every target and runs every test (no timed fuzzing)
# make fuzz   fuzzes each target for 30 s; make bench runs the benchmarks
# make dist   builds every module and packages them in dist/Kestrova-VERSION.zip
SHELL := /bin/bash
PRESETS := win32 win64 native
BUILD = cmake --preset $(1) >/dev/null && cmake --build --preset $(1) -j2 -- --no-print-directory

.PHONY: all deps build windows test demo fuzz bench dist clean

all: build

deps:
	@tools/install-deps

build: deps
	@for p in $(PRESETS); do $(call BUILD,$$p) || exit 1; done

# The Windows modules and the test host only: what the demo shows.
windows: deps
	@for p in win32 win64; do $(call BUILD,$$p) || exit 1; done

test: build
	ctest --preset native -j2
	@cmake --preset tsan >/dev/null && cmake --build --preset tsan -j2 --target addin_tests sha256_addin_tests -- --no-print-directory
	ctest --preset tsan -R '^(KestrovaSHA256\.)?Threads\.'
	tools/wine/e2e --no-build
	@$(call BUILD,fuzz)
	tools/fuzz --replay
	@cmake --preset bench >/dev/null && cmake --build --preset bench -j2 --target kestrova_bench -- --no-print-directory
	@echo "benchmarks: compiled, not run (make bench runs them)"

demo: windows
	@tools/wine/demo

fuzz: deps
	@$(call BUILD,fuzz)
	tools/fuzz 30

# Benchmarks: not part of make test. Prints each figure beside its reference
# from the same run, then the file throughput and memory figures, natively
# and through both Windows modules under Wine, in one Wine session.
bench: deps
	@for p in win32 win64; do $(call BUILD,$$p) || exit 1; done
	@cmake --preset bench >/dev/null && cmake --build --preset bench -j2 --target kestrova_bench -- --no-print-directory
	tools/wine/session build/bench/bench/kestrova_bench

# The release package: every module, signed when KESTROVA_SIGN_PKCS12 names a
# certificate (tools/dist says how), with the guides, LICENSE, CHANGELOG.md and
# SHA256SUMS.
dist: deps
	@for p in win32 win64; do cmake --preset $$p >/dev/null && cmake --build --preset $$p -j2 --target Kestrova KestrovaSHA256 -- --no-print-directory || exit 1; done
	tools/dist

clean:
	rm -rf build dist
