'use strict';
// The Node.js binding against a built module over the local platform, which
// the tests script through its test face: natively (libBrenlow.so) and in
// Node.js for Windows under Wine (Brenlow.dll, Brenlow64.dll).
// BRENLOW_LIBRARY names the module; the local platform is the steam_api
// library beside it. koffi comes from NODE_PATH.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, beforeEach, afterEach } = require('node:test');
const koffi = require('koffi');

const brenlow = require('..');

const LIBRARY = path.resolve(process.env.BRENLOW_LIBRARY);
const WIDTH = ['ia32', 'arm'].includes(process.arch) ? 32 : 64;
const PLATFORM_FILE =
    process.platform !== 'win32' ? 'libsteam_api.so' : WIDTH === 32 ? 'steam_api.dll' : 'steam_api64.dll';

// Loaded first, so that the module binds to this very library.
const platformLibrary = koffi.load(path.join(path.dirname(LIBRARY), PLATFORM_FILE));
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

// Loaded once, as a host loads it.
const module_ = brenlow.load(LIBRARY);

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

    test('without a path, the file for this process beside the application, or where the system finds it', () => {
        const application = process.execPath;
        const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), 'brenlow-node-'));
        try {
            // The module's folder is also where the system looks
            // (LD_LIBRARY_PATH natively, the working folder under Wine).
            for (const [folder, expected] of [
                [path.dirname(LIBRARY), path.join(path.dirname(LIBRARY), brenlow.fileName())],
                [elsewhere, brenlow.fileName()],
            ]) {
                process.execPath = path.join(folder, 'game.exe');
                const found = brenlow.load();
                assert.equal(found.path, expected);
                assert.equal(found.isSteamInited(), false);
            }
        } finally {
            process.execPath = application;
            fs.rmSync(elsewhere, { recursive: true, force: true });
        }
    });
});
