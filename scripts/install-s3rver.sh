#!/usr/bin/env bash
# Installs the S3-compatible server the storage tests start (pinned in
# tests/support/s3rver/package-lock.json) into BUILD/s3rver. Usage: install-s3rver.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-build}/s3rver
mkdir -p "$target"
cp tests/support/s3rver/package.json tests/support/s3rver/package-lock.json "$target/"
cmp -s tests/support/s3rver/package-lock.json "$target/node_modules/.package-lock.json.quonk" 2>/dev/null && exit 0
(cd "$target" && npm ci --no-audit --no-fund --loglevel=error)
cp tests/support/s3rver/package-lock.json "$target/node_modules/.package-lock.json.quonk"
