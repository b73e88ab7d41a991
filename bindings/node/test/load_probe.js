'use strict';
// node load_probe.js BINDING [FILE]
//     Requires the binding in the folder BINDING, as a host in another working
//     folder does, and loads the module: FILE when given, else by the load
//     rule. PROBE_PROGRAM, when set, stands for the host program's path. Prints
//     one line of JSON: the path loaded, Tarvik_Init's answer and the folder
//     the platform reports, or the error that refused the load.

const [binding, file] = process.argv.slice(2);
if (process.env.PROBE_PROGRAM) {
    process.execPath = process.env.PROBE_PROGRAM;
}
const brenlow = require(binding);
let answer;
try {
    const steam = brenlow.load(file);
    const init = steam.init();
    answer = { path: steam.path, init, folder: steam.userDataFolder() };
    if (init) {
        steam.shutdown();
    }
} catch (error) {
    answer = { error: error.message };
}
console.log(JSON.stringify(answer));
