// PDFs made by code for the editor's tests and benchmark: pages with a coloured band and their
// number, optional images in JPEG 2000 and JBIG2, links and text fields, and a password-protected
// copy through qpdf.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export interface PdfImage {
  width: number;
  height: number;
  // The image dictionary's entries besides its size, such as "/Filter /JPXDecode".
  entries: string;
  data: Buffer;
  // Where it is drawn on the page: x, y, width, height in points.
  at: [number, number, number, number];
}

export interface PdfPage {
  width?: number;
  height?: number;
  // The band across the top of the page, as RGB from 0 to 1.
  band?: [number, number, number];
  images?: PdfImage[];
  // Web links, each over x, y, width, height in points.
  links?: [number, number, number, number][];
  // Text fields of a form, each named and over x, y, width, height in points.
  fields?: { name: string; at: [number, number, number, number] }[];
}

// A PDF whose pages each show a coloured band, "Page N" and their images.
export function makePdf(pages: PdfPage[]): Buffer {
  const objects: Buffer[] = [];
  const add = (body: string | Buffer): number => {
    objects.push(typeof body === "string" ? Buffer.from(body, "latin1") : body);
    return objects.length;
  };
  const stream = (dict: string, data: Buffer) =>
    Buffer.concat([Buffer.from(`<< ${dict} /Length ${data.length} >>\nstream\n`, "latin1"), data, Buffer.from("\nendstream", "latin1")]);

  const catalog = add("");
  const tree = add("");
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids: number[] = [];
  const fields: number[] = [];
  const rect = ([x, y, w, h]: [number, number, number, number]) => `[${x} ${y} ${x + w} ${y + h}]`;
  pages.forEach((spec, index) => {
    const width = spec.width ?? 612;
    const height = spec.height ?? 792;
    const [r, g, b] = spec.band ?? [0.06, 0.64, 1];
    const images = (spec.images ?? []).map((image) =>
      add(stream(`/Type /XObject /Subtype /Image /Width ${image.width} /Height ${image.height} ${image.entries}`, image.data)),
    );
    const draws = (spec.images ?? []).map(({ at: [x, y, w, h] }, i) => `q ${w} 0 0 ${h} ${x} ${y} cm /Im${i} Do Q`);
    const content = [
      `${r} ${g} ${b} rg 0 ${height - 120} ${width} 120 re f`,
      `BT /F1 36 Tf 0 0 0 rg 72 ${height - 200} Td (Page ${index + 1}) Tj ET`,
      ...draws,
    ].join("\n");
    const contents = add(stream("", Buffer.from(content, "latin1")));
    const xobjects = images.map((id, i) => `/Im${i} ${id} 0 R`).join(" ");
    const pageId = objects.length + 1 + (spec.links ?? []).length + (spec.fields ?? []).length;
    const annotations = [
      ...(spec.links ?? []).map((at) => add(`<< /Type /Annot /Subtype /Link /Rect ${rect(at)} /Border [0 0 0] /A << /S /URI /URI (https://example.com/) >> >>`)),
      ...(spec.fields ?? []).map(({ name, at }) => {
        const id = add(`<< /Type /Annot /Subtype /Widget /FT /Tx /T (${name}) /F 4 /P ${pageId} 0 R /Rect ${rect(at)} /DA (/Helv 12 Tf 0 g) >>`);
        fields.push(id);
        return id;
      }),
    ];
    const annots = annotations.length ? ` /Annots [${annotations.map((id) => `${id} 0 R`).join(" ")}]` : "";
    kids.push(
      add(
        `<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${width} ${height}] /Contents ${contents} 0 R ` +
          `/Resources << /Font << /F1 ${font} 0 R >> /XObject << ${xobjects} >> >>${annots} >>`,
      ),
    );
  });
  const form = fields.length
    ? ` /AcroForm << /Fields [${fields.map((id) => `${id} 0 R`).join(" ")}] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv ${font} 0 R >> >> >>`
    : "";
  objects[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${tree} 0 R${form} >>`, "latin1");
  objects[tree - 1] = Buffer.from(`<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`, "latin1");

  const parts: Buffer[] = [Buffer.from("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let offset = parts[0]!.length;
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(offset);
    const object = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`, "latin1"), body, Buffer.from("\nendobj\n", "latin1")]);
    parts.push(object);
    offset += object.length;
  });
  const xref = [`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`, ...offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`)].join("");
  parts.push(Buffer.from(`${xref}trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${offset}\n%%EOF\n`, "latin1"));
  return Buffer.concat(parts);
}

function withTemp<T>(run: (dir: string) => T): T {
  const dir = mkdtempSync(path.join(tmpdir(), "tovik-pdf-"));
  try {
    return run(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The same PDF, opened only with `password` (AES-256 through qpdf).
export function encryptPdf(pdf: Buffer, password: string): Buffer {
  return withTemp((dir) => {
    const plain = path.join(dir, "plain.pdf");
    const locked = path.join(dir, "locked.pdf");
    writeFileSync(plain, pdf);
    execFileSync("qpdf", ["--encrypt", password, password, "256", "--", plain, locked]);
    return readFileSync(locked);
  });
}

// A JPEG 2000 code stream of one colour, made by ImageMagick's OpenJPEG coder.
export function jpxImage(width: number, height: number, colour: string, at: PdfImage["at"]): PdfImage {
  const data = execFileSync("convert", ["-size", `${width}x${height}`, `xc:${colour}`, "j2k:-"]);
  return { width, height, entries: "/Filter /JPXDecode", data, at };
}

// Bits written most significant first.
class BitWriter {
  private bytes: number[] = [];
  private bits = 0;
  write(code: string): void {
    for (const bit of code) {
      if (this.bits % 8 === 0) this.bytes.push(0);
      if (bit === "1") this.bytes[this.bytes.length - 1]! |= 0x80 >> this.bits % 8;
      this.bits++;
    }
  }
  buffer(): Buffer {
    return Buffer.from(this.bytes);
  }
}

const u32 = (n: number) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n);
  return b;
};

// One JBIG2 segment of the embedded form: number, type, no referred segments, page 1.
function segment(number: number, type: number, data: Buffer): Buffer {
  return Buffer.concat([u32(number), Buffer.from([type, 0, 1]), u32(data.length), data]);
}

// A JBIG2 image of 64 x 32 pixels whose left half is black: a page information segment and an
// immediate generic region coded with MMR (T.6). Every row is the same, so the first is coded in
// horizontal mode against the white line above the image and each later one as three V0 codes.
export function jbig2Image(at: PdfImage["at"]): PdfImage {
  const width = 64;
  const height = 32;
  const bits = new BitWriter();
  // Horizontal mode, white run 0, black run 32; then V0 to the row's end.
  bits.write("001" + "00110101" + "000001101010" + "1");
  for (let row = 1; row < height; row++) bits.write("111");
  // End of facsimile block.
  bits.write("000000000001000000000001");
  const pageInfo = Buffer.concat([u32(width), u32(height), u32(0), u32(0), Buffer.from([0, 0, 0])]);
  const region = Buffer.concat([u32(width), u32(height), u32(0), u32(0), Buffer.from([0]), Buffer.from([1]), bits.buffer()]);
  const data = Buffer.concat([segment(0, 48, pageInfo), segment(1, 38, region)]);
  return { width, height, entries: "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", data, at };
}
