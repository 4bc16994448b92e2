# make demo   builds both add-ins in both widths and the test host, and shows them at work
# make test   builds every target and runs every test (no timed fuzzing)
# make fuzz   fuzzes each target for 30 s; make bench runs the benchmarks
# make dist   builds the modules of HEAD and packages them in dist/Kestrova-VERSION.zip and .msi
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
	@cmake --preset debug >/dev/null && cmake --build --preset debug -j2 --target spine_tests -- --no-print-directory
	build/debug/tests/spine_tests --gtest_brief=1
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
# and through every Windows module under Wine, in one Wine session.
bench: deps
	@for p in win32 win64; do $(call BUILD,$$p) || exit 1; done
	@cmake --preset bench >/dev/null && cmake --build --preset bench -j2 --target kestrova_bench -- --no-print-directory
	tools/wine/session build/bench/bench/kestrova_bench

# The release packages of HEAD: the modules built from a clean export of the
# commit (never from build/win32 or build/win64), signed when
# KESTROVA_SIGN_PKCS12 names a certificate (tools/dist says how); the zip with
# the guides, LICENSE, CHANGELOG.md, SHA256SUMS and BUILDINFO, and the
# installer that installs those modules for the current user. A tree with
# uncommitted changes is refused. tools/verify-rebuild checks a package
# against a rebuild.
dist: deps
	tools/dist

clean:
	rm -rf build dist
