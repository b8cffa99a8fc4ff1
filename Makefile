# The project's commands. Everything real lives in scripts/ and CMake.
BUILD_DIR ?= build
JOBS ?= 2
ARGS ?=

.PHONY: run test bench build deps clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	@$(BUILD_DIR)/src/main/halvern-db $(ARGS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

bench:
	@scripts/install-deps.sh --bench
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target halvern-db
	@bench/run.sh $(BUILD_DIR)/src/main/halvern-db

clean:
	@rm -rf $(BUILD_DIR)
