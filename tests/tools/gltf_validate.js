// Runs the Khronos glTF validator over model files and prints one JSON line
// per file: {"file", "errors", "codes", "warnings"} (the codes of the errors and warnings found).
// Usage: node gltf_validate.js VALIDATOR_MODULE_DIR FILE...
'use strict';
const fs = require('fs');
const path = require('path');

const validator = require(path.resolve(process.argv[2]));

async function main() {
    for (const file of process.argv.slice(3)) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            maxIssues: 0,
            // External files are never read: the fixtures are self-contained.
            externalResourceFunction: (uri) => Promise.reject(new Error('not loaded: ' + uri)),
        });
        const codes = report.issues.messages.filter((m) => m.severity === 0).map((m) => m.code);
        const warnings = report.issues.messages.filter((m) => m.severity === 1).map((m) => m.code);
        console.log(JSON.stringify({ file: path.basename(file), errors: report.issues.numErrors, codes, warnings }));
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(2);
});
