# One-command set-up: `make run` opens Kinloom, `make test` runs every test layer.
# Both install what is missing first (Debian packages, npm packages) and are quick when nothing is.

SHELL := /bin/bash
BUILD_DIR := build
CMAKE_SETTINGS := -DCMAKE_BUILD_TYPE=Release -DKINLOOM_AUTOMATION=ON

# `make run CLOUD_URL=… CLOUD_PUBLIC_KEY=…` builds the program against that cloud, in a build folder
# of its own so that the tests keep the build without a cloud.
CLOUD_URL ?=
CLOUD_PUBLIC_KEY ?=
ifneq ($(CLOUD_URL)$(CLOUD_PUBLIC_KEY),)
BUILD_DIR := build-cloud
CMAKE_SETTINGS := -DCMAKE_BUILD_TYPE=Release -DKINLOOM_CLOUD_URL=$(CLOUD_URL) -DKINLOOM_CLOUD_PUBLIC_KEY=$(CLOUD_PUBLIC_KEY)
endif
# The package is built from a release build of its own: no automation, no cloud, its web build kept to
# itself; `cpack` there builds nothing but what it installs. It is hardened as Debian builds its packages
# (dpkg-buildflags with hardening=+all; Debian's compiler already makes position-independent programs).
PACKAGE_DIR := build-release
PACKAGE_SETTINGS := -DCMAKE_BUILD_TYPE=Release -DKINLOOM_OWN_WEB_DIST=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
	-DCMAKE_CXX_FLAGS='-D_FORTIFY_SOURCE=2 -fstack-protector-strong' -DCMAKE_EXE_LINKER_FLAGS='-Wl,-z,relro,-z,now'
# Beside dist/, not in it: dist/ is the web build, which the program embeds whole.
PACKAGE_FILE := dist-linux/kinloom_0.1.0_amd64.deb
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build: compiler, CMake, GTK and WebKitGTK, libsoup (the host's feed downloads), Brotli, GoogleTest;
# for localcloud: Boost (Beast, Asio), libpq, OpenSSL, nlohmann-json.
# Packaging: dpkg-dev (dpkg-shlibdeps) and file, with which CPack works out the package's dependencies;
# lintian, desktop-file-utils and appstream for the checks a distribution runs on it.
# Tests: Xvfb and X tools for the window test, sqlite3 to read the web view's storage, Chromium for browser tests,
# PostgreSQL for the cloud schema tests, WebKitWebDriver to drive the real window, a private session bus and
# Python's D-Bus bindings for the fake notification service the window tests talk to, and the two independent
# iCalendar readers of the family calendar's tests (Python's icalendar, libical through its GObject bindings).
# Windows: MinGW-w64 and windres to cross-build, wine to test, icoutils for the icon, NSIS for the installer.
APT_PACKAGES := build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev libgtest-dev \
	libboost1.81-dev libboost-url1.81-dev libcpp-jwt-dev libexpected-dev libpq-dev libssl-dev nlohmann-json3-dev libicu-dev \
	xvfb xdotool x11-utils sqlite3 procps chromium curl postgresql-15 webkit2gtk-driver \
	dbus-daemon python3-dbus python3-gi python3-icalendar gir1.2-ical-3.0 \
	dpkg-dev file lintian desktop-file-utils appstream \
	g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 icoutils nsis

WINDOWS_BUILD_DIR := build-windows

.PHONY: run test deps configure build dev install package clean cloud run-cloud windows

# Running builds only what runs; the tests, localcloud and its sanitizer build wait for `make test`.
run: configure
	cmake --build $(BUILD_DIR) --target kinloom -j$$(nproc)
	./$(BUILD_DIR)/kinloom

test: deps build package
	npm run lint
	packaging/linux/package_test.sh $(PACKAGE_FILE)
	npm test
	npm run test:cloud
	ctest --test-dir $(BUILD_DIR) --output-on-failure
	npm run e2e
	KINLOOM_AUTOMATION_BINARY=$(BUILD_DIR)/kinloom-automation npm run e2e:host
	$(MAKE) --no-print-directory windows
	ctest --test-dir $(WINDOWS_BUILD_DIR) --output-on-failure

deps: .deps/apt node_modules/.package-lock.json

.deps/apt: Makefile
	@missing=$$(for p in $(APT_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing Debian packages:" $$missing; \
		$(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
	@node -e 'const [a,b]=process.versions.node.split(".").map(Number); if (a<20||(a===20&&b<19)) { console.error("Kinloom needs Node.js 20.19 or later; found " + process.version); process.exit(1) }'
	@mkdir -p .deps && touch $@

node_modules/.package-lock.json: package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

configure: deps
	@[ "$$(cat $(BUILD_DIR)/.cmake-settings 2>/dev/null)" = "$(CMAKE_SETTINGS)" ] || \
		{ cmake -S . -B $(BUILD_DIR) $(CMAKE_SETTINGS) && echo "$(CMAKE_SETTINGS)" > $(BUILD_DIR)/.cmake-settings; }

build: configure
	cmake --build $(BUILD_DIR) -j$$(nproc)

# The Windows program, cross-built: dist-windows/Kinloom.exe and its installer. It takes the web app's
# asset table and the icon tool from the local-only native build in build/.
windows: deps
	@$(MAKE) --no-print-directory configure CLOUD_URL= CLOUD_PUBLIC_KEY=
	cmake --build build --target kinloom-windows-inputs -j$$(nproc)
	scripts/windows-deps.sh
	@[ -f $(WINDOWS_BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_BUILD_DIR) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DKINLOOM_HOST_BUILD=$(CURDIR)/build
	cmake --build $(WINDOWS_BUILD_DIR) -j$$(nproc)

# The local stand-in for a hosted cloud on 127.0.0.1:54321, its data kept in .localcloud/; prints the two settings.
cloud: configure
	cmake --build $(BUILD_DIR) --target localcloud -j$$(nproc)
	node localcloud/cli.mjs

# The local cloud, and the program built against it; stopping the program stops the cloud.
run-cloud: configure
	cmake --build $(BUILD_DIR) --target localcloud -j$$(nproc)
	@mkdir -p .localcloud
	@node localcloud/cli.mjs > .localcloud/cloud.log 2>&1 & cloud=$$!; trap "kill $$cloud 2>/dev/null; wait $$cloud" EXIT; \
	until grep -qs '^CLOUD_PUBLIC_KEY=' .localcloud/cloud.log; do \
		kill -0 $$cloud 2>/dev/null || { cat .localcloud/cloud.log; exit 1; }; sleep 0.5; \
	done; \
	grep -v '^CLOUD_PUBLIC_KEY=' .localcloud/cloud.log; \
	$(MAKE) --no-print-directory run $$(grep '^CLOUD_' .localcloud/cloud.log)

# The host pointed at Vite's development server, with live reload and developer tools.
dev: deps
	@[ -f build-dev/CMakeCache.txt ] || cmake -S . -B build-dev -DCMAKE_BUILD_TYPE=Debug -DKINLOOM_DEV_SERVER=ON
	cmake --build build-dev -j$$(nproc)
	npx vite & vite=$$!; trap "kill $$vite" EXIT; \
	until curl -sf http://localhost:5173/ >/dev/null; do sleep 0.2; done; ./build-dev/kinloom

install: build
	$(SUDO) cmake --install $(BUILD_DIR)

package: deps
	@[ "$$(cat $(PACKAGE_DIR)/.cmake-settings 2>/dev/null)" = "$(PACKAGE_SETTINGS)" ] || \
		{ cmake -S . -B $(PACKAGE_DIR) $(PACKAGE_SETTINGS) && echo "$(PACKAGE_SETTINGS)" > $(PACKAGE_DIR)/.cmake-settings; }
	cmake --build $(PACKAGE_DIR) --target kinloom kinloom-reminders kinloom_docs -j$$(nproc)
	cd $(PACKAGE_DIR) && cpack -G DEB
	@mkdir -p $(dir $(PACKAGE_FILE)) && cp $(PACKAGE_DIR)/$(notdir $(PACKAGE_FILE)) $(PACKAGE_FILE)
	@echo "Built $(PACKAGE_FILE)"

clean:
	rm -rf build build-cloud build-dev build-windows $(PACKAGE_DIR) dist dist-linux dist-windows .deps
