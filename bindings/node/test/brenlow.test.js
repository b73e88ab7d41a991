'use strict';
// The Node.js binding against a built module over the local platform, which
// the tests script through its test face: natively (libBrenlow.so) and in
// Node.js for Windows under Wine (Brenlow.dll, Brenlow64.dll).
// BRENLOW_LIBRARY names the module; the local platform is the steam_api
// library beside it. BRENLOW_DECOY_MODULE and BRENLOW_DECOY_PLATFORM name a
// module and a platform library that no load may take. koffi comes from
// NODE_PATH.

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, before, after, beforeEach, afterEach } = require('node:test');
const koffi = require('koffi');

const brenlow = require('..');

const LIBRARY = path.resolve(process.env.BRENLOW_LIBRARY);
const WIDTH = ['ia32', 'arm'].includes(process.arch) ? 32 : 64;
const PLATFORM_FILE =
    process.platform !== 'win32' ? 'libsteam_api.so' : WIDTH === 32 ? 'steam_api.dll' : 'steam_api64.dll';

// Loaded as a host loads it, once. The platform library after it: the very
// library the module bound, when that is the one beside it, as it must be.
const module_ = brenlow.load(LIBRARY);
const PLATFORM = path.join(path.dirname(LIBRARY), PLATFORM_FILE);
const platformLibrary = koffi.load(PLATFORM);
const platform = {};
for (const [name, result, argumentTypes] of [
    ['LocalSteam_Reset', 'void', []],
    ['LocalSteam_SetAccessorNull', 'int32_t', ['const char *', 'int32_t']],
    ['LocalSteam_ForceResult', 'int32_t', ['const char *', 'int64_t']],
    ['LocalSteam_Unforce', 'int32_t', ['const char *']],
    ['LocalSteam_ScriptUserDataFolder', 'void', ['int32_t', 'const void *']],
    ['LocalSteam_ScriptGetAchievement', 'void', ['int32_t', 'int32_t']],
]) {
    platform[name] = platformLibrary.func(name, result, argumentTypes);
}
function scriptFolder(bytes) {
    platform.LocalSteam_ScriptUserDataFolder(1, Buffer.concat([Buffer.from(bytes), Buffer.alloc(1)]));
}

describe('session', () => {
    let home;
    let user;
    beforeEach(() => {
        home = fs.mkdtempSync(path.join(os.tmpdir(), 'brenlow-node-'));
        fs.writeFileSync(path.join(home, 'achievements.txt'), 'ACH_WIN\n');
        process.env.LOCALSTEAM_HOME = home;
        user = path.join(home, 'users', 'player');
        platform.LocalSteam_Reset();
    });
    afterEach(() => {
        platform.LocalSteam_Reset();
        delete process.env.LOCALSTEAM_HOME;
        fs.rmSync(home, { recursive: true, force: true });
    });

    test('lifecycle', () => {
        assert.equal(module_.isSteamInited(), false);
        const answer = module_.session((steam) => {
            assert.equal(steam, module_);
            assert.equal(module_.isSteamInited(), true);
            // The one result of four bytes: read as a number, 1.
            assert.equal(module_.native.Tarvik_IsSteamInited(), 1);
            return 'done';
        });
        assert.equal(answer, 'done');
        assert.equal(module_.isSteamInited(), false);
    });

    test('a one-byte false right after a true', () => {
        // Whatever the upper bytes of the result register hold, only the low
        // one is the answer.
        for (const result of [1, 0, 1, 0]) {
            platform.LocalSteam_ForceResult('SteamAPI_Init', result);
            assert.equal(module_.init(), result === 1);
        }
        platform.LocalSteam_Unforce('SteamAPI_Init');
        module_.session(() => {
            for (const result of [1, 0]) {
                platform.LocalSteam_ForceResult('FileDelete', result);
                assert.equal(module_.deleteFile('saves/slot1.sav'), result === 1);
            }
            // The flag the platform writes through the one-byte pointer.
            for (const flag of [1, 0]) {
                platform.LocalSteam_ScriptGetAchievement(1, flag);
                assert.equal(module_.isAchievementUnlocked('ACH_WIN'), flag === 1);
            }
        });
    });

    test('session: refused, and shut down when fn throws or its promise settles', async () => {
        platform.LocalSteam_ForceResult('SteamAPI_Init', 0);
        assert.throws(() => module_.session(() => assert.fail('fn ran without a session')),
                      { name: 'BrenlowError', message: /Tarvik_Init answered false/ });
        platform.LocalSteam_Unforce('SteamAPI_Init');

        const thrown = new Error('from fn');
        assert.throws(() => module_.session(() => {
            assert.equal(module_.isSteamInited(), true);
            throw thrown;
        }), (error) => error === thrown);
        assert.equal(module_.isSteamInited(), false);

        const settled = module_.session(async () => {
            await new Promise((resolve) => setImmediate(resolve));
            assert.equal(module_.isSteamInited(), true);
            throw thrown;
        });
        assert.equal(module_.isSteamInited(), true);
        await assert.rejects(settled, (error) => error === thrown);
        assert.equal(module_.isSteamInited(), false);
    });

    test('the folder is copied out of the module\'s buffer', () => {
        module_.session(() => {
            assert.equal(module_.userDataFolder(), path.join(user, 'local'));
            const buffer = module_.native.Tarvik_GetUserDataFolder();
            scriptFolder('/first/Zoë');
            const first = module_.userDataFolderBytes();
            assert.equal(module_.userDataFolder(), '/first/Zoë');
            scriptFolder('/second');
            assert.equal(module_.userDataFolder(), '/second');
            assert.equal(module_.native.Tarvik_GetUserDataFolder(), buffer);
            assert.deepEqual(first, Buffer.from('/first/Zoë'));

            scriptFolder([0x2f, 0xe9, 0x74, 0xe9]); // Latin-1, not UTF-8
            assert.deepEqual(module_.userDataFolderBytes(), Buffer.from([0x2f, 0xe9, 0x74, 0xe9]));
            assert.equal(module_.userDataFolder(), '/\ufffdt\ufffd');
            const longest = 'a'.repeat(brenlow.FOLDER_BUFFER_BYTES - 1);
            scriptFolder(longest); // fills the buffer to its NUL
            assert.equal(module_.userDataFolder(), longest);
            scriptFolder('a'.repeat(600)); // does not fit: the module answers ""
            assert.deepEqual(module_.userDataFolderBytes(), Buffer.alloc(0));
        });
    });

    test('achievements', () => {
        module_.session(() => {
            assert.equal(module_.isAchievementUnlocked('ACH_WIN'), false);
            assert.equal(module_.unlockAchievement('ACH_WIN'), true);
            assert.equal(module_.isAchievementUnlocked('ACH_WIN'), true);
            assert.equal(module_.unlockAchievement('ACH_UNKNOWN'), false);
            assert.equal(module_.isAchievementUnlocked('ACH_UNKNOWN'), null);
            platform.LocalSteam_SetAccessorNull('SteamUserStats', 1);
            assert.equal(module_.isAchievementUnlocked('ACH_WIN'), null);
        });
    });

    test('names', () => {
        module_.session(() => {
            // A view of the first seven bytes: the FFI would hand over the
            // bytes after it too, up to whatever NUL follows.
            const view = Buffer.from('ACH_WINNER!').subarray(0, 7);
            assert.equal(module_.unlockAchievement(view), true);
            assert.equal(module_.isAchievementUnlocked(new Uint8Array(Buffer.from('ACH_WIN'))), true);

            assert.equal(module_.writeFile('Zoë.txt', 'x'), true);
            assert.ok(fs.existsSync(path.join(user, 'remote', 'Zoë.txt')));
            assert.equal(module_.fileSize(Buffer.from('Zoë.txt')), 1);

            for (const name of ['saves\0other', Buffer.from('saves\0other')]) {
                assert.throws(() => module_.deleteFile(name), { name: 'RangeError', message: /NUL/ });
            }
            assert.throws(() => module_.deleteFile(7), TypeError);
        });
    });

    test('a name goes as its bytes and a NUL', () => {
        const view = Buffer.from('ACH_WINNER!').subarray(0, 7);
        for (const [name, expected] of [
            ['ACH_WIN', Buffer.from('ACH_WIN\0')],
            ['Zoë', Buffer.from([0x5a, 0x6f, 0xc3, 0xab, 0])],
            ['', Buffer.from([0])],
            [view, Buffer.from('ACH_WIN\0')],
            [new Uint8Array([0x2f, 0xe9]), Buffer.from([0x2f, 0xe9, 0])], // Latin-1, as it is
        ]) {
            assert.deepEqual(brenlow.nameBytes(name), expected, `${JSON.stringify(name)}'s bytes`);
        }
    });

    test('cloud files', () => {
        const data = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 7) % 256)); // NUL bytes among them
        module_.session(() => {
            assert.equal(module_.isCloudEnabled(), true);
            const before = Math.floor(Date.now() / 1000);
            assert.equal(module_.writeFile('saves/slot1.sav', data), true);
            assert.ok(fs.statSync(path.join(user, 'remote', 'saves', 'slot1.sav')).isFile());
            assert.equal(module_.fileSize('saves/slot1.sav'), data.length);
            assert.deepEqual(module_.readFile('saves/slot1.sav'), data);
            const timestamp = module_.fileTimestamp('saves/slot1.sav');
            assert.ok(timestamp >= before - 1 && timestamp <= Date.now() / 1000 + 1, `timestamp ${timestamp}`);

            assert.equal(module_.writeFile('saves/typed.sav', new Uint8Array([0, 1, 0, 2])), true);
            assert.deepEqual(module_.readFile('saves/typed.sav'), Buffer.from([0, 1, 0, 2]));
            assert.equal(module_.writeFile('saves/text.sav', 'level=3\0Zoë'), true);
            assert.equal(module_.readFile('saves/text.sav').toString('utf8'), 'level=3\0Zoë');
            assert.equal(module_.writeFile('saves/empty.sav', Buffer.alloc(0)), true);
            assert.deepEqual(module_.readFile('saves/empty.sav'), Buffer.alloc(0));

            assert.equal(module_.deleteFile('saves/slot1.sav'), true);
            assert.equal(module_.fileSize('saves/slot1.sav'), 0);
            assert.equal(module_.readFile('saves/slot1.sav'), null);
            assert.equal(module_.deleteFile('saves/slot1.sav'), false);
            assert.equal(module_.readFile('saves/never.sav'), null);
        });
    });

    test('64-bit timestamps and 32-bit counts keep their sign and every bit', () => {
        module_.session(() => {
            for (const [forced, expected] of [
                [0x180000001, 0x180000001], // past 2^32, the low word's top bit set
                [2 ** 40 + 5, 2 ** 40 + 5],
                [-1, -1],
                [2n ** 53n + 1n, 2n ** 53n + 1n], // no number holds it: a bigint
                [2n ** 60n + 1n, 2n ** 60n + 1n],
                [-(2n ** 60n) - 1n, -(2n ** 60n) - 1n],
            ]) {
                platform.LocalSteam_ForceResult('GetFileTimestamp', forced);
                assert.equal(module_.fileTimestamp('saves/slot1.sav'), expected);
            }
            platform.LocalSteam_ForceResult('GetFileSize', -1);
            assert.equal(module_.fileSize('saves/slot1.sav'), -1);
            assert.equal(module_.readFile('saves/slot1.sav'), null);
        });
    });
});

describe('loading', () => {
    const X86 = 0x014c;
    const X64 = 0x8664;
    const ARM64 = 0xaa64;

    // The first bytes of a PE file for machine: the DOS header, which points
    // at the signature right after it, and the machine field.
    function peHeader(machine) {
        const header = Buffer.alloc(0x48);
        header.write('MZ', 0, 'latin1');
        header.writeUInt32LE(0x40, 0x3c);
        header.write('PE\0\0', 0x40, 'latin1');
        header.writeUInt16LE(machine, 0x44);
        return header;
    }

    // fn(folder) in a new folder, removed after it.
    function inScratchFolder(fn) {
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'brenlow-node-'));
        try {
            return fn(folder);
        } finally {
            fs.rmSync(folder, { recursive: true, force: true });
        }
    }

    test('the width of each machine, from the PE header', () => {
        const truncated = peHeader(X86).subarray(0, 0x44);
        const beyond = peHeader(X86);
        beyond.writeUInt32LE(0x1000, 0x3c);
        inScratchFolder((folder) => {
            for (const [what, bytes, width] of [
                ['x86', peHeader(X86), 32],
                ['x64', peHeader(X64), 64],
                ['ARM64', peHeader(ARM64), 64],
                ['a machine of no known width', peHeader(0x0200), 0],
                ['a signature cut short', truncated, 0],
                ['a signature past the end', beyond, 0],
                ['no MZ', Buffer.concat([Buffer.from('ZM'), peHeader(X86).subarray(2)]), 0],
            ]) {
                const file = path.join(folder, 'module.dll');
                fs.writeFileSync(file, bytes);
                assert.equal(brenlow.windowsModuleWidth(file), width, what);
            }
            assert.equal(brenlow.windowsModuleWidth(path.join(folder, 'missing.dll')), 0, 'no file');
        });
        // The built module itself: a PE file of this process's width, or else
        // no PE file at all.
        assert.equal(brenlow.windowsModuleWidth(LIBRARY), process.platform === 'win32' ? WIDTH : 0);
    });

    test('a module of the other width is refused', () => {
        const otherWidth = WIDTH === 64 ? 32 : 64;
        inScratchFolder((folder) => {
            const fake = path.join(folder, 'OtherWidth.dll');
            fs.writeFileSync(fake, peHeader(otherWidth === 32 ? X86 : X64));
            assert.throws(() => brenlow.load(fake), {
                name: 'BrenlowError',
                message: new RegExp(`is a ${otherWidth}-bit module and this process is ${WIDTH}-bit`),
            });
        });
    });
});

describe('the load rule', () => {
    test('the folders, in order', () => {
        const base = path.resolve('/games');
        const game = path.join(base, 'Game', 'resources');
        const program = path.join(base, 'Game', 'game.exe');
        const bundle = path.join(base, 'Game.app', 'Contents');
        for (const [what, binding, host, expected] of [
            ['the binding\'s, then the program\'s', game, program, [game, path.dirname(program)]],
            ['one folder once', path.dirname(program), program, [path.dirname(program)]],
            ['none inside app.asar', path.join(game, 'app.asar', 'node_modules', 'brenlow'), program,
                [path.dirname(program)]],
            ['one beside app.asar', path.join(game, 'app.asar.unpacked', 'node_modules', 'brenlow'), program,
                [path.join(game, 'app.asar.unpacked', 'node_modules', 'brenlow'), path.dirname(program)]],
            ['a bundle\'s Frameworks after its MacOS', path.join(bundle, 'Resources', 'app'),
                path.join(bundle, 'MacOS', 'Game'),
                [path.join(bundle, 'Resources', 'app'), path.join(bundle, 'MacOS'), path.join(bundle, 'Frameworks')]],
        ]) {
            assert.deepEqual(brenlow.moduleFolders(binding, host), expected, what);
        }
    });

    // Each case in a host process of its own, whose working folder holds a
    // decoy module and a decoy platform library, and whose system search path
    // (LD_LIBRARY_PATH; PATH on Windows) holds their folders.
    let root;
    let work;
    let user;
    const decoys = [process.env.BRENLOW_DECOY_MODULE, process.env.BRENLOW_DECOY_PLATFORM]
        .map((file) => path.resolve(file));
    before(() => {
        root = fs.mkdtempSync(path.join(os.tmpdir(), 'brenlow-node-rule-'));
        work = path.join(root, 'work');
        fs.mkdirSync(work);
        for (const decoy of decoys) {
            fs.copyFileSync(decoy, path.join(work, path.basename(decoy)));
        }
        user = path.join(root, 'home', 'users', 'player', 'local');
    });
    after(() => fs.rmSync(root, { recursive: true, force: true }));

    // A folder under root, holding a copy of the binding and of the module
    // with its platform library, as asked.
    function folder(name, { binding = false, module = false } = {}) {
        const made = path.join(root, name);
        fs.mkdirSync(made, { recursive: true });
        const files = [
            ...(binding ? ['index.js', 'package.json'].map((file) => path.join(__dirname, '..', file)) : []),
            ...(module ? [LIBRARY, PLATFORM] : []),
        ];
        for (const file of files) {
            fs.copyFileSync(file, path.join(made, path.basename(file)));
        }
        return made;
    }

    function probe(binding, program, file) {
        // NODE_PATH made absolute here: under Wine a Unix path is read against
        // the working folder's drive.
        const env = {
            ...process.env, LOCALSTEAM_HOME: path.join(root, 'home'), NODE_PATH: path.resolve(process.env.NODE_PATH),
        };
        const searchPath = process.platform === 'win32'
            ? Object.keys(env).find((name) => name.toUpperCase() === 'PATH') || 'PATH' : 'LD_LIBRARY_PATH';
        env[searchPath] = [...decoys.map((decoy) => path.dirname(decoy)), env[searchPath]].filter(Boolean)
            .join(path.delimiter);
        delete env.PROBE_PROGRAM;
        if (program) {
            env.PROBE_PROGRAM = program;
        }
        const output = childProcess.execFileSync(
            process.execPath, [path.join(__dirname, 'load_probe.js'), binding, ...(file ? [file] : [])],
            { cwd: work, env, encoding: 'utf8' });
        return JSON.parse(output);
    }

    // The module beside the binding or the program, and the platform library
    // beside that module, answer true with the folder under LOCALSTEAM_HOME;
    // either decoy answers false.
    test('loads the module meant, or fails naming every path tried; never a decoy', () => {
        const loaded = (folder) => ({ path: path.join(folder, brenlow.fileName()), init: true, folder: user });
        const nonAscii = folder('Spiel ñ 游戏', { binding: true, module: true });
        const bare = folder('bare', { binding: true });
        const host = folder('host', { module: true });
        const empty = folder('empty');
        const asar = folder(path.join('app', 'resources', 'app.asar', 'node_modules', 'brenlow'),
                            { binding: true, module: true });
        for (const [what, binding, program, file, expected] of [
            ['beside the binding, in a folder of non-ASCII name', nonAscii, null, null, loaded(nonAscii)],
            ['beside the program when not beside the binding', bare, path.join(host, 'game.exe'), null,
                loaded(host)],
            ['beside the program, never inside app.asar', asar, path.join(host, 'game.exe'), null, loaded(host)],
            ['a path named relative to the working folder',
                bare, null, path.relative(work, path.join(nonAscii, brenlow.fileName())), loaded(nonAscii)],
            ['a bare name named: the system\'s search, which finds the decoy', bare, null, brenlow.fileName(),
                { path: brenlow.fileName(), init: false, folder: 'decoy module' }],
        ]) {
            assert.deepEqual(probe(binding, program, file), expected, what);
        }
        const refused = probe(bare, path.join(empty, 'game.exe'));
        for (const tried of [bare, empty]) {
            assert.ok(refused.error?.includes(path.join(tried, brenlow.fileName())),
                      `the refusal names ${tried}: ${JSON.stringify(refused)}`);
        }
    });
});
