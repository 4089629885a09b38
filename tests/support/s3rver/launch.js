// Starts the S3-compatible test server with the arguments given; it prints
// "S3rver listening on ADDRESS:PORT" once it serves.

// Its router reverses arrays with toReversed(), which Debian 12's Node.js 18 lacks.
if (!Array.prototype.toReversed) {
  Object.defineProperty(Array.prototype, 'toReversed', {
    value: function () {
      return this.slice().reverse()
    },
    configurable: true,
    writable: true,
  })
}

require('@20minutes/s3rver/lib/cli.js')
  .parseAsync(process.argv)
  .catch((error) => {
    console.error(error.message)
    process.exit(1)
  })
