// Converts a list of SVG files with @resvg/resvg-js, as a program using the
// library would: read each file, render it with its longest side at SIZE
// pixels, write the PNG. One Node process for the whole batch; with JOBS
// above 1 the files are shared among that many worker threads.
//
//   node resvg_batch.js MODULE_DIR LIST OUT_DIR SIZE [JOBS]
//
// MODULE_DIR is the folder that holds node_modules/@resvg/resvg-js. The
// library builds its font database anew for every document (about 0.2 s
// with the fonts of a desktop system), so system fonts are loaded only for
// documents that have text. Failures are counted and reported at the end.
'use strict';
const fs = require('fs');
const path = require('path');
const { Worker, isMainThread, workerData, parentPort } = require('worker_threads');

function convertRange(moduleDir, files, outDir, size, next) {
    const { Resvg } = require(path.join(moduleDir, 'node_modules/@resvg/resvg-js'));
    let failed = 0;
    for (;;) {
        const i = next();
        if (i >= files.length)
            break;
        try {
            const svg = fs.readFileSync(files[i]);
            const font = { loadSystemFonts: svg.includes('<text') };
            let r = new Resvg(svg, { font, fitTo: { mode: 'width', value: size } });
            if (r.height > r.width)
                r = new Resvg(svg, { font, fitTo: { mode: 'height', value: size } });
            fs.writeFileSync(path.join(outDir, `${i + 1}.png`), r.render().asPng());
        } catch (e) {
            ++failed;
        }
    }
    return failed;
}

if (isMainThread) {
    const [moduleDir, list, outDir, sizeText, jobsText] = process.argv.slice(2);
    const size = Number(sizeText);
    const jobs = Math.max(1, Number(jobsText || 1));
    const files = fs.readFileSync(list, 'utf8').split('\n').filter(Boolean);
    if (jobs === 1) {
        let n = 0;
        const failed = convertRange(moduleDir, files, outDir, size, () => n++);
        process.stderr.write(`${failed} of ${files.length} failed\n`);
    } else {
        // The workers take the next file from one shared counter.
        const counter = new Int32Array(new SharedArrayBuffer(4));
        let failed = 0, running = jobs;
        for (let j = 0; j < jobs; ++j) {
            const w = new Worker(__filename,
                                 { workerData: { moduleDir, files, outDir, size, counter } });
            w.on('message', (n) => { failed += n; });
            w.on('exit', () => {
                if (--running === 0)
                    process.stderr.write(`${failed} of ${files.length} failed\n`);
            });
        }
    }
} else {
    const { moduleDir, files, outDir, size, counter } = workerData;
    parentPort.postMessage(convertRange(moduleDir, files, outDir, size,
                                        () => Atomics.add(counter, 0, 1)));
}
