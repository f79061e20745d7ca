#!/usr/bin/env bash
# Fetches what the Windows build needs and Debian has no MinGW package of, into .deps/windows/:
#   - Brotli's sources (Debian's source package), whose decoder the program links statically;
#   - the WebView2 SDK (NuGet's Microsoft.Web.WebView2), for its headers.
# Each is checked against the hash recorded here; with both in place, nothing is fetched.
# Usage: scripts/windows-deps.sh [folder, default .deps/windows]
set -euo pipefail

BROTLI_VERSION=1.0.9
BROTLI_SHA256=f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46
WEBVIEW2_VERSION=1.0.4314.35
WEBVIEW2_SHA512=cOaiVqP3BmQHMnxGpZzANM22tUXgycrisyJHjIGNzIaMsm8iXj7Kx+ceYg+RbYwJtzT009qfcFTocvVLY+ekMw==

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/.deps/windows}" && cd "${1:-$root/.deps/windows}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$out/brotli/.complete" ]; then
  # A private source list and state, so the machine's apt set-up is left as it is.
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    > "$work/apt/sources.list"
  apt_private=(-q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root)
  apt-get "${apt_private[@]}" update >/dev/null
  (cd "$work" && apt-get "${apt_private[@]}" source --download-only "brotli=$BROTLI_VERSION-2" >/dev/null)
  tarball="$work/brotli_$BROTLI_VERSION.orig.tar.gz"
  echo "$BROTLI_SHA256  $tarball" | sha256sum --check --quiet
  rm -rf "$out/brotli" && mkdir -p "$out/brotli"
  tar -xzf "$tarball" -C "$out/brotli" --strip-components=1
  touch "$out/brotli/.complete"
fi

sdk="$out/webview2"
if [ ! -f "$sdk/.complete" ]; then
  mkdir -p "$work/nuget"
  cat > "$work/nuget/fetch.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="Microsoft.Web.WebView2" Version="[$WEBVIEW2_VERSION]" /></ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/nuget/fetch.csproj" --packages "$work/nuget/packages" >/dev/null
  package="$work/nuget/packages/microsoft.web.webview2/$WEBVIEW2_VERSION"
  actual=$(openssl dgst -sha512 -binary "$package/microsoft.web.webview2.$WEBVIEW2_VERSION.nupkg" | base64 -w0)
  if [ "$actual" != "$WEBVIEW2_SHA512" ]; then
    echo "Microsoft.Web.WebView2 $WEBVIEW2_VERSION: unexpected SHA-512 $actual" >&2
    exit 1
  fi
  rm -rf "$sdk" && mkdir -p "$sdk"
  cp -r "$package/build/native/include" "$sdk/include"
  cp "$package/NOTICE.txt" "$sdk/"
  echo "$WEBVIEW2_VERSION" > "$sdk/.complete"
fi
