// Every service the fake server plays. A service module exports
// register(router, ctx); see ../README.md.
import * as update from './update.mjs';
import * as appInsights from './app_insights.mjs';
import * as blobStore from './blob_store.mjs';
import * as downloads from './downloads.mjs';
import * as flags from './flags.mjs';
import * as identity from './identity.mjs';
import * as library from './library.mjs';
import * as libraryJobs from './library_jobs.mjs';
import * as libraryUploadJobs from './library_upload_jobs.mjs';
import * as marketplace from './marketplace.mjs';
import * as quevant from './quevant.mjs';
import * as telemetry from './telemetry.mjs';

// One upload job passes three services: the page makes it and writes the
// files to the blob store, and the desktop program lists and reads them
// back. Each server gets its own store, handed to the other two here.
const uploads = {
  register(router, ctx) {
    const store = blobStore.register(router, ctx);
    const jobs = libraryUploadJobs.register(router, ctx, { store });
    libraryJobs.register(router, ctx, { uploads: jobs });
  },
};

export const services = [update, appInsights, downloads, flags, identity, library, uploads, marketplace, quevant, telemetry];
