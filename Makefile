# Two entry points for a fresh Debian machine: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: run test deps test-deps release check clean

run: deps release
	./build/release/server/qorkivdb-server

test: test-deps check
	cd build/check && ctest --output-on-failure -j $(JOBS) --timeout 600

deps:
	./scripts/install-deps.sh

test-deps:
	./scripts/install-deps.sh --test

# Only the server: the tests and benchmarks are not built on the way to a running server.
release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target qorkivdb-server

check:
	cmake --preset check
	cmake --build --preset check -j $(JOBS)

clean:
	rm -rf build
