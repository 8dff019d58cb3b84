# Thin wrapper over CMake: make build, make test, make run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE gui
	cd $(BUILD) && xvfb-run -a ctest --output-on-failure -L gui

run: build
	$(BUILD)/bin/CVNewUI

clean:
	rm -rf $(BUILD)
