// Starts the S3-compatible test server with the arguments given; it prints
// "S3rver listening on ADDRESS:PORT" once it serves.
require('@20minutes/s3rver/lib/cli.js')
  .parseAsync(process.argv)
  .catch((error) => {
    console.error(error.message)
    process.exit(1)
  })
