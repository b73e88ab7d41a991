'use strict';
// node locked.js LOCKFILE NAME [TARBALL]
//     Prints the version LOCKFILE (a package-lock.json) holds the package NAME
//     at. Given TARBALL, the package as npm pack fetched it, first checks that
//     its SHA-512 is the lockfile's integrity for NAME, and fails saying so
//     when it is not, or when the lockfile holds no such package.

const crypto = require('node:crypto');
const fs = require('node:fs');

const [lockfile, name, tarball] = process.argv.slice(2);
const locked = JSON.parse(fs.readFileSync(lockfile, 'utf8')).packages[`node_modules/${name}`];
if (!locked || !locked.version || !locked.integrity) {
    console.error(`locked.js: ${lockfile} holds no version and integrity of ${name}`);
    process.exit(1);
}
if (tarball !== undefined) {
    const integrity = `sha512-${crypto.createHash('sha512').update(fs.readFileSync(tarball)).digest('base64')}`;
    if (integrity !== locked.integrity) {
        console.error(`locked.js: ${tarball} is not the ${name} ${locked.version} of ${lockfile}: ` +
                      `its integrity is ${integrity}, the lockfile's ${locked.integrity}`);
        process.exit(1);
    }
}
console.log(locked.version);
