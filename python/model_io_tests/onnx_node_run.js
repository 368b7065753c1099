// Runs an ONNX graph with ONNX Runtime for Node.js (the CPU runtime of the npm package
// onnxruntime-node) on rows of float32 inputs, one graph input per column.
// Usage: node onnx_node_run.js MODEL.onnx ROWS.json OUT.json
//   ROWS.json: {"inputs": [names], "rows": [[x, ...], ...]}
//   OUT.json:  {"outputs": [names], "values": [[y, ...], ...]}  (one list per output)
'use strict';
const fs = require('fs');
const ort = require('onnxruntime-node');

async function main() {
  const [modelPath, rowsPath, outPath] = process.argv.slice(2);
  const data = JSON.parse(fs.readFileSync(rowsPath, 'utf8'));
  const session = await ort.InferenceSession.create(modelPath, {executionProviders: ['cpu']});
  const n = data.rows.length;
  const feeds = {};
  data.inputs.forEach((name, i) => {
    const column = new Float32Array(n);
    for (let r = 0; r < n; ++r) column[r] = data.rows[r][i];
    feeds[name] = new ort.Tensor('float32', column, [n, 1]);
  });
  const results = await session.run(feeds);
  const names = session.outputNames;
  const values = names.map((name) => Array.from(results[name].data));
  fs.writeFileSync(outPath, JSON.stringify({outputs: names, values: values}));
}

main().catch((error) => {
  console.error(String(error && error.stack ? error.stack : error));
  process.exit(1);
});
